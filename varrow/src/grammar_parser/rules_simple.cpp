// Sequence and simple header fields, the generic extension header, header values and message bodies.

#include "grammar_parser/expect.h"
#include "grammar_parser/grammar_parser.h"

namespace varrow {
namespace {
constexpr const char* kExpDigit[] = {"DIGIT"};
constexpr const char* kExpWord[] = {"word"};
constexpr const char* kExpEvent[] = {"event_type"};
}  // namespace

Value GrammarParser::parse_Allow_Events() {
  return rule(R_Allow_Events, false, kNoToken, kExpEvent,
              [&] { return listOf([&] { return _parse_COMMA(); }, [&] { return _parse_event_type(); }); });
}

Value GrammarParser::parse_Call_ID() {
  return rule(R_Call_ID, false, kNoToken, kExpWord, [&]() -> Value {
    NoCollect nc(*this);
    Seq s(*this);
    _parse_word();
    if (!success) return s.fail();
    opt([&]() -> Value {
      Seq at(*this);
      _matchChar('@', "@");
      if (!success) return at.fail();
      Value w = _parse_word();
      if (!success) return at.fail();
      return w;
    });
    return Value(_text());
  });
}

Value GrammarParser::parse_CSeq() {
  return rule(R_CSeq, false, kNoToken, kExpDigit, [&]() -> Value {
    NoCollect nc(*this);
    Seq s(*this);
    _parse_CSeq_value();
    if (!success) return s.fail();
    _parse_LWS();
    if (!success) return s.fail();
    _parse_CSeq_method();
    if (!success) return s.fail();
    return Value(_parsedData);
  });
}

Value GrammarParser::_parse_CSeq_value() {
  return rule(R_CSeq_value, false, kNoToken, kExpDigit, [&]() -> Value {
    Value v = _digits64();
    if (!success) return {};
    _parsedData->cseq = v.asInt();
    return Value();
  });
}

Value GrammarParser::_parse_CSeq_method() {
  return rule(R_CSeq_method, false, kNoToken, expect::kToken, [&] { return _parse_Method(); });
}

Value GrammarParser::parse_Expires() {
  return rule(R_Expires, false, kNoToken, kExpDigit, [&] { return _parse_delta_seconds(); });
}

Value GrammarParser::parse_Max_Forwards() {
  return rule(R_Max_Forwards, false, kNoToken, kExpDigit, [&] { return _digits64(); });
}

Value GrammarParser::parse_Min_Expires() {
  return rule(R_Min_Expires, false, kNoToken, kExpDigit, [&] { return _parse_delta_seconds(); });
}

Value GrammarParser::parse_Proxy_Require() {
  return rule(R_Proxy_Require, false, kNoToken, expect::kToken,
              [&] { return listOf([&] { return _parse_COMMA(); }, [&] { return _parse_option_tag(); }); });
}

Value GrammarParser::_parse_option_tag() {
  return rule(R_option_tag, true, kNoToken, expect::kToken, [&] { return _parse_token(); });
}

Value GrammarParser::parse_Require() {
  return rule(R_Require, false, kNoToken, expect::kToken,
              [&] { return listOf([&] { return _parse_COMMA(); }, [&] { return _parse_option_tag(); }); });
}

Value GrammarParser::parse_Subject() {
  return rule(R_Subject, false, kNoToken, Expect{}, [&] { return opt([&] { return _parse_TEXT_UTF8_TRIM(); }); });
}

Value GrammarParser::parse_Supported() {
  return rule(R_Supported, false, kNoToken, Expect{}, [&] {
    return opt([&] { return listOf([&] { return _parse_COMMA(); }, [&] { return _parse_option_tag(); }); });
  });
}

Value GrammarParser::parse_extension_header() {
  return rule(R_extension_header, false, kNoToken, expect::kToken, [&]() -> Value {
    Seq s(*this);
    Value name = _parse_token();
    if (!success) return s.fail();
    _parse_HCOLON();
    if (!success) return s.fail();
    Value value = _parse_header_value();
    return _list({name, ":", value});
  });
}

Value GrammarParser::_parse_header_value() {
  return rule(R_header_value, false, kNoToken, Expect{}, [&]() -> Value {
    return star([&]() -> Value {
      if (cs::lwsStart.has(_ch)) return _parse_LWS();
      if (cs::utf8Cont.has(_ch)) return _parse_UTF8_CONT();
      return _parse_TEXT_UTF8char();
    });
  });
}

Value GrammarParser::parse_message_body() {
  return rule(R_message_body, false, kNoToken, Expect{}, [&] { return star([&] { return _parse_OCTET(); }); });
}

}  // namespace varrow

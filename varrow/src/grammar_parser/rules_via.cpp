// The Via header field.

#include "varrow/grammar_parser/expect.h"
#include "varrow/grammar_parser/grammar_parser.h"

namespace varrow {
namespace {
// Parses a Via header value into the shared _parsedData record, as a comma-separated run of hops.
// Each hop goes through _parse_via_param, which reads the protocol, the host with an optional
// port, and then the parameters. The rule methods signal their outcome through the success member,
// so callers test it after a call that may fail, before going on. When neither _report nor
// _collect is set, the _direct scanners are tried first for protocol, host and port, and the rule
// methods run only if those decline.
constexpr const char* kExpVia[] = {"SIP", "token"};
constexpr const char* kExpViaParam[] = {"via_params"};
constexpr const char* kExpTransport[] = {"transport"};
constexpr const char* kExpHost[] = {"via_host"};
}  // namespace

Value GrammarParser::parse_Via() {
  return rule(R_Via, false, kNoToken, kExpVia, [&]() -> Value {
    NoCollect nc(*this);
    Seq s(*this);
    _parse_via_param();
    if (!success) return s.fail();
    // The topmost hop is the first value: its branch is the one that names the transaction. Nothing reads
    // the record's branch until it is put back below, so it is moved aside rather than copied.
    std::optional<std::string> firstBranch = std::move(_parsedData->branch);
    // A comma with no valid hop after it fails as one unit through its own Seq, separate from the
    // hops already accepted.
    star([&]() -> Value {
      Seq more(*this);
      _listComma();
      if (!success) return more.fail();
      _parse_via_param();
      if (!success) return more.fail();
      return Value();
    });
    // Later hops write their own branch to the same field. With branches x and then y, x is
    // restored; if the first hop had none, the empty optional clears y.
    _parsedData->branch = std::move(firstBranch);
    return Value(_parsedData);
  });
}

Value GrammarParser::_parse_via_param() {
  return rule(R_via_param, true, kNoToken, kExpVia, [&]() -> Value {
    if (!cs::token.has(_ch)) return _fail();
    Seq s(*this);
    Value protocol;
    // A successful direct scan bypasses both the rule method and the whitespace step, so it has to
    // leave the cursor at the sent-by host.
    if (_report || _collect || !_directSentProtocol()) {
      protocol = _parse_sent_protocol();
      if (!success) return s.fail();
      _parse_LWS();
      if (!success) return s.fail();
    }
    // sent_by is not memoised and its value is dropped here: in the first run a plain host needs no entry.
    Value sentBy;
    if (_report || _collect || !_directViaHost()) {
      sentBy = _parse_sent_by();
      if (!success) return s.fail();
    } else if (!_directViaPort()) {
      _sentByPort();
    }
    Value params;
    if (!_directParams(ParamList::Via)) params = semiParams([&] { return _parse_via_params(); });
    if (!_collect) return Value();
    // The single space stands in for whatever whitespace was read between protocol and host.
    return _list({protocol, " ", sentBy, params});
  });
}

Value GrammarParser::_parse_via_params() {
  return rule(R_via_params, false, kNoToken, kExpViaParam, [&]() -> Value {
    if (!cs::token.has(_ch)) return _fail();
    // Setting bit 0x20 folds ASCII capitals, so 'T' (0x54) becomes 't' (0x74) and one comparison
    // covers both cases.
    const int c = _ch | 0x20;
    Value v;
    // Cleared so that a first letter matching no known name still reaches the generic extension
    // below. A known parameter that fails to parse ends up there too.
    success = false;
    if (c == 't') v = _parse_via_ttl();
    if (!success && c == 'm') v = _parse_via_maddr();
    if (!success && c == 'r') v = _parse_via_received();
    if (!success && c == 'b') v = _parse_via_branch();
    if (!success && c == 'r') v = _parse_response_port();
    if (success) return v;
    return _parse_contact_extension();
  });
}

Value GrammarParser::_parse_via_ttl() {
  return rule(R_via_ttl, false, kNoToken, kExpViaParam, [&]() -> Value {
    namedParam("ttl", [&] { return _parse_ttl(); });
    return Value();
  });
}

Value GrammarParser::_parse_via_maddr() {
  return rule(R_via_maddr, false, kNoToken, kExpViaParam, [&]() -> Value {
    namedParam("maddr", [&] { return _parse_host(); });
    return Value();
  });
}

Value GrammarParser::_parse_via_received() {
  return rule(R_via_received, false, kNoToken, kExpViaParam, [&]() -> Value {
    namedParam("received", [&]() -> Value {
      Value v = _parse_IPv4address();
      if (success) return v;
      return _parse_IPv6address();
    });
    return Value();
  });
}

Value GrammarParser::_parse_via_branch() {
  return rule(R_via_branch, false, kNoToken, kExpViaParam, [&]() -> Value {
    Value t = namedParam("branch", [&] { return _parse_token(); });
    if (!success) return {};
    if (!_collect) {  // the value only feeds the structural list of the parameters
      // Nobody needs the text afterwards, so it can be taken out of t; in the collecting case t is
      // returned and must keep it.
      _parsedData->branch = t.takeText();
      return Value();
    }
    _parsedData->branch = t.text();
    return t;
  });
}

Value GrammarParser::_parse_response_port() {
  return rule(R_response_port, false, kNoToken, kExpViaParam, [&]() -> Value {
    namedParam("rport", [&]() -> Value {
      for (int i = 0; i < 5 && cs::digit.has(_ch); ++i) _advance(1);
      // Digits are optional, so an empty value passes. At most five are consumed and the number is
      // not stored.
      success = true;
      return Value();
    });
    return Value();
  });
}

Value GrammarParser::_parse_sent_protocol() {
  return rule(R_sent_protocol, false, kNoToken, kExpVia, [&]() -> Value {
    Seq s(*this);
    Value name = _parse_protocol_name();
    if (!success) return s.fail();
    _parse_SLASH();
    if (!success) return s.fail();
    Value version = _parse_auth_param_name();
    if (!success) return s.fail();
    _parse_SLASH();
    if (!success) return s.fail();
    Value transport = _parse_transport();
    if (!success) return s.fail();
    return _list({name, "/", version, "/", transport});
  });
}

Value GrammarParser::_parse_protocol_name() {
  return rule(R_protocol_name, false, kNoToken, kExpVia, [&]() -> Value {
    Value v = _matchString("SIP", true);
    if (!success) v = _parse_token();
    if (!success) return {};
    _parsedData->protocol = v.text();
    return v;
  });
}

Value GrammarParser::_parse_transport() {
  return rule(R_transport, false, kNoToken, kExpTransport, [&]() -> Value {
    for (const char* literal : {"UDP", "TCP", "TLS", "SCTP"}) {
      _matchLiteral(literal, true);
      if (success) return Value();
    }
    _parse_other_transport();
    return Value();
  });
}

Value GrammarParser::_parse_sent_by() {
  return rule(R_sent_by, false, kNoToken, kExpHost, [&]() -> Value {
    Seq s(*this);
    Value host;
    if (_report || _collect || !_directViaHost()) host = _parse_via_host();
    // This also guards the direct path: _directViaHost must leave success true when it returns
    // true.
    if (!success) return s.fail();
    Value port;
    if (_report || _collect || !_directViaPort()) port = _sentByPort();
    return _list({host, port});
  });
}

Value GrammarParser::_sentByPort() {
  // The colon and port are optional together, so a host without a port still succeeds.
  return opt([&]() -> Value {
    Seq p(*this);
    _parse_COLON();
    if (!success) return p.fail();
    return _parse_via_port();
  });
}

Value GrammarParser::_parse_via_host() {
  return rule(R_via_host, false, kNoToken, kExpHost, [&]() -> Value {
    Seq s(*this);
    Value v = _parse_IPv4address();
    if (!success) v = _parse_IPv6reference();
    if (!success) v = _parse_hostname();
    if (!success) return s.fail();
    // The sent-by host as written: case and brackets kept.
    _parsedData->host = _text();
    return v;
  });
}

Value GrammarParser::_parse_via_port() {
  return rule(R_via_port, false, kNoToken, expect::kDigit, [&]() -> Value {
    const int start = _cursor;
    for (int i = 0; i < 5 && cs::digit.has(_ch); ++i) _advance(1);
    // "5060" gives 5060, while "123456" gives 12345 and leaves the 6 unread. With no digits after
    // the colon, parseInt receives empty text and the rule still succeeds.
    const std::int64_t port = parseInt(_input.substr(start, _cursor - start));
    _parsedData->port = port;
    success = true;
    return Value(port);
  });
}

}  // namespace varrow

// Authentication challenges (WWW-Authenticate, Proxy-Authenticate).

#include "grammar_parser/expect.h"
#include "grammar_parser/grammar_parser.h"
#include "utils/text_utils.h"

namespace varrow {
namespace {
constexpr const char* kExpChallenge[] = {"Digest", "token"};
constexpr const char* kExpParam[] = {"auth_param"};
constexpr const char* kExpQuoted[] = {"\""};
constexpr const char* kExpUri[] = {"URI"};
}  // namespace

Value GrammarParser::parse_Proxy_Authenticate() {
  return rule(R_Proxy_Authenticate, false, kNoToken, kExpChallenge, [&] { return _parse_challenge(); });
}

Value GrammarParser::parse_WWW_Authenticate() {
  return rule(R_WWW_Authenticate, false, kNoToken, kExpChallenge, [&] { return _parse_challenge(); });
}

Value GrammarParser::_parse_challenge() {
  return rule(R_challenge, true, kNoToken, kExpChallenge, [&]() -> Value {
    NoCollect nc(*this);
    if (!cs::token.has(_ch)) return _fail();
    {
      Seq s(*this);
      _matchLiteral("Digest", true);
      if (success) _parse_LWS();
      if (success) listOf([&] { return _parse_COMMA(); }, [&] { return _parse_digest_cln(); });
      if (success) return Value(_parsedData);
      s.fail();
    }
    _parse_other_challenge();
    if (!success) return {};
    return Value(_parsedData);
  });
}

Value GrammarParser::_parse_other_challenge() {
  return rule(R_other_challenge, false, kNoToken, kExpChallenge, [&]() -> Value {
    Seq s(*this);
    _parse_auth_param_name();
    if (!success) return s.fail();
    _parse_LWS();
    if (!success) return s.fail();
    listOf([&] { return _parse_COMMA(); }, [&] { return _parse_auth_param(); });
    if (!success) return s.fail();
    return Value(_parsedData);
  });
}

Value GrammarParser::_parse_auth_param() {
  return rule(R_auth_param, true, kNoToken, kExpParam, [&]() -> Value {
    Seq s(*this);
    Value name = _parse_auth_param_name();
    if (!success) return s.fail();
    _parse_EQUAL();
    if (!success) return s.fail();
    Value value = _parse_token();
    if (!success) value = _parse_quoted_string_clean();
    if (!success) return s.fail();
    _parsedData->auth_params.set(name.text(), value.text());
    return Value();
  });
}

Value GrammarParser::_parse_auth_param_name() {
  return rule(R_auth_param_name, false, kNoToken, expect::kToken, [&] { return _parse_token(); });
}

Value GrammarParser::_parse_digest_cln() {
  return rule(R_digest_cln, true, kNoToken, kExpParam, [&]() -> Value {
    const int c = _ch | 0x20;
    Value v;
    success = false;
    if (c == 'r') v = _parse_realm();
    if (!success && c == 'd') v = _parse_domain();
    if (!success && c == 'n') v = _parse_nonce();
    if (!success && c == 'o') v = _parse_opaque();
    if (!success && c == 's') v = _parse_stale();
    if (!success && c == 'a') v = _parse_algorithm();
    if (!success && c == 'q') v = _parse_qop_options();
    if (success) return v;
    return _parse_auth_param();
  });
}

Value GrammarParser::_parse_realm() {
  return rule(R_realm, false, kNoToken, kExpParam, [&]() -> Value {
    Value v = namedParam("realm", [&] { return _parse_realm_value(); });
    if (!success) return {};
    return _list({"realm", "=", v});
  });
}

Value GrammarParser::_parse_realm_value() {
  return rule(R_realm_value, false, kNoToken, kExpQuoted, [&]() -> Value {
    Value v = _parse_quoted_string_clean();
    if (success) _parsedData->realm = v.text();
    return v;
  });
}

Value GrammarParser::_parse_domain() {
  return rule(R_domain, false, kNoToken, kExpParam, [&]() -> Value {
    return namedParam("domain", [&]() -> Value {
      Seq s(*this);
      _parse_LDQUOT();
      if (!success) return s.fail();
      Value uris = listOf([&]() -> Value {
                            Value spaces = plus([&] { return _parse_SP(); });
                            return spaces;
                          },
                          [&] { return _parse_URI(); });
      if (!success) return s.fail();
      _parse_RDQUOT();
      if (!success) return s.fail();
      return uris;
    });
  });
}

Value GrammarParser::_parse_URI() {
  return rule(R_URI, true, kNoToken, kExpUri, [&]() -> Value {
    Value v = _parse_absoluteURI();
    if (success) return v;
    return _parse_abs_path();
  });
}

Value GrammarParser::_parse_nonce() {
  return rule(R_nonce, false, kNoToken, kExpParam, [&]() -> Value {
    Value v = namedParam("nonce", [&] { return _parse_nonce_value(); });
    if (!success) return {};
    return _list({"nonce", "=", v});
  });
}

Value GrammarParser::_parse_nonce_value() {
  return rule(R_nonce_value, false, kNoToken, kExpQuoted, [&]() -> Value {
    Value v = _parse_quoted_string_clean();
    if (success) _parsedData->nonce = v.text();
    return v;
  });
}

Value GrammarParser::_parse_opaque() {
  return rule(R_opaque, false, kNoToken, kExpParam, [&]() -> Value {
    Value v = namedParam("opaque", [&] { return _parse_quoted_string_clean(); });
    if (!success) return {};
    _parsedData->opaque = v.text();
    return v;
  });
}

Value GrammarParser::_parse_stale() {
  return rule(R_stale, false, kNoToken, kExpParam, [&]() -> Value {
    Value v = namedParam("stale", [&] { return _parse_token(); });
    if (!success) return {};
    _parsedData->stale = toLowerAscii(v.text()) == "true";
    return v;
  });
}

Value GrammarParser::_parse_algorithm() {
  return rule(R_algorithm, false, kNoToken, kExpParam, [&]() -> Value {
    Value v = namedParam("algorithm", [&]() -> Value {
      Value a = _matchString("MD5-sess", true);
      if (!success) a = _matchString("MD5", true);
      if (!success) a = _parse_token();
      if (!success) a = _parse_quoted_string_clean();
      return a;
    });
    if (!success) return {};
    std::string upper = toUpperAscii(v.text());
    _parsedData->algorithm = upper;
    return Value(std::move(upper));
  });
}

Value GrammarParser::_parse_qop_options() {
  return rule(R_qop_options, false, kNoToken, kExpParam, [&]() -> Value {
    return namedParam("qop", [&]() -> Value {
      Seq s(*this);
      _parse_LDQUOT();
      if (!success) return s.fail();
      Value values = listOf([&] { return _matchChar(',', ","); }, [&] { return _parse_qop_value(); });
      if (!success) return s.fail();
      _parse_RDQUOT();
      if (!success) return s.fail();
      return values;
    });
  });
}

Value GrammarParser::_parse_qop_value() {
  return rule(R_qop_value, true, kNoToken, expect::kToken, [&]() -> Value {
    Value v = _matchString("auth-int", true);
    if (!success) v = _matchString("auth", true);
    if (!success) v = _parse_token();
    if (!success) return {};
    _parsedData->qop.push_back(toLowerAscii(v.text()));
    ValueList all;
    for (const std::string& q : _parsedData->qop) all.emplace_back(q);
    return Value(std::move(all));
  });
}

}  // namespace varrow

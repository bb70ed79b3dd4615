// Authentication challenges (WWW-Authenticate, Proxy-Authenticate).

#include "varrow/grammar_parser/expect.h"
#include "varrow/grammar_parser/grammar_parser.h"
#include "varrow/utils/text_utils.h"

namespace varrow {
namespace {
constexpr const char* kExpChallenge[] = {"Digest", "token"};
constexpr const char* kExpAuthParam[] = {"auth_param"};
constexpr const char* kExpUri[] = {"URI"};

// What one parameter of a challenge writes when the challenge is read directly.
enum class AuthWrite : unsigned char { Param, Realm, Nonce, Opaque, Stale, Algorithm, Qop };

struct AuthParamSpan {
  int name, nameEnd;
  int value, valueEnd;  // a quoted value without its quotes
  AuthWrite write;
};

// A direct read gives up on challenges with more parameters than this; the rules read those.
constexpr int kMaxDirectAuthParams = 16;

// A token value the algorithm rule takes whole: its literals match prefixes, so "MD5-foo" would stop
// after "MD5" and end the challenge there.
bool wholeAlgorithm(std::string_view token) {
  if (!startsWithLetters(token, "md5")) return true;
  return token.size() == 3 || sameLetters(token, "md5-sess");
}

// The same for one qop value, whose literals are "auth-int" and "auth".
bool wholeQopValue(std::string_view token) {
  if (!startsWithLetters(token, "auth")) return true;
  return token.size() == 4 || sameLetters(token, "auth-int");
}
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
    if (!_report && _directChallenge()) return Value(_parsedData);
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

// A challenge of the common shape by its places in the input (see `_directChallenge`).
struct GrammarParser::ChallengeSpans {
  AuthParamSpan params[kMaxDirectAuthParams];
  int count = 0;
  bool digest = false;
  std::size_t qopValues = 0;
};

// The common challenge, read in one pass over its bytes: the scheme, blanks, then name=value parameters
// joined by commas (blanks after a comma), each value a token or a quoted string without escapes or line
// folds. Only reads: the end, or -1 on anything else (blanks around "=", folds, escapes, non-ASCII, domain
// lists, literals that would match only a prefix, and with `memoChecks` a memo already in use).
int GrammarParser::_readChallenge(int pos, ChallengeSpans& read, bool memoChecks) const {
  auto tokenEnd = [&](int p) { return cs::token.span(_input, p); };
  auto blanksEnd = [&](int p) { return cs::wsp.span(_input, p); };
  auto text = [&](int from, int to) { return _input.substr(from, to - from); };

  const int schemeEnd = tokenEnd(pos);
  const bool digest = read.digest = sameLetters(text(pos, schemeEnd), "digest");
  int p = blanksEnd(schemeEnd);
  if (p == schemeEnd) return -1;

  int& count = read.count;
  for (;;) {
    if (count == kMaxDirectAuthParams || !cs::token.has(_byte(p))) return -1;
    AuthParamSpan& a = read.params[count++];
    a.name = p;
    a.nameEnd = tokenEnd(p);
    if (_byte(a.nameEnd) != '=') return -1;
    a.value = a.nameEnd + 1;
    int end;
    const bool quoted = _byte(a.value) == '"';
    if (quoted) {
      ++a.value;
      a.valueEnd = cs::plainQuoted.span(_input, a.value);
      if (_byte(a.valueEnd) != '"') return -1;
      end = a.valueEnd + 1;
    } else {
      a.valueEnd = tokenEnd(a.value);
      if (a.valueEnd == a.value) return -1;
      end = a.valueEnd;
    }
    const std::string_view name = text(a.name, a.nameEnd);
    const std::string_view value = text(a.value, a.valueEnd);
    a.write = AuthWrite::Param;
    if (digest) {
      if (memoChecks && !_memoFree(R_digest_cln, a.name)) return -1;
      const int c = _byte(a.name) | 0x20;
      if (c == 'r' && quoted && sameLetters(name, "realm")) a.write = AuthWrite::Realm;
      if (c == 'n' && quoted && sameLetters(name, "nonce")) a.write = AuthWrite::Nonce;
      if (c == 'o' && quoted && sameLetters(name, "opaque")) a.write = AuthWrite::Opaque;
      if (c == 's' && !quoted && sameLetters(name, "stale")) a.write = AuthWrite::Stale;
      if (c == 'd' && sameLetters(name, "domain")) return -1;
      if (c == 'a' && sameLetters(name, "algorithm")) {
        if (!quoted && !wholeAlgorithm(value)) return -1;
        a.write = AuthWrite::Algorithm;
      }
      if (c == 'q' && quoted && sameLetters(name, "qop")) {
        // Values joined by bare commas; a list the qop rule would refuse has appended values by then.
        for (int v = a.value;;) {
          const int e = tokenEnd(v);
          if (e == v || !wholeQopValue(text(v, e)) || (memoChecks && !_memoFree(R_qop_value, v))) return -1;
          ++read.qopValues;
          if (e == a.valueEnd) break;
          if (_byte(e) != ',') return -1;
          v = e + 1;
        }
        a.write = AuthWrite::Qop;
      }
    }
    if (memoChecks && a.write == AuthWrite::Param && !_memoFree(R_auth_param, a.name)) return -1;
    // Blanks before a comma, or a line end after it, are left to the rules.
    const int next = _byte(end);
    if (next == ',') {
      p = blanksEnd(end + 1);
      continue;
    }
    if (cs::lwsStart.has(next)) return -1;
    return end;
  }
}

// The writes of the rules for a challenge read by `_readChallenge`, in their order, into `d`; with `marks`,
// the memoised rules the rules would enter are marked as entered.
void GrammarParser::_writeChallenge(const ChallengeSpans& read, ParsedData& d, bool marks) {
  auto text = [&](int from, int to) { return _input.substr(from, to - from); };
  if (read.qopValues) d.qop.reserve(d.qop.size() + read.qopValues);
  for (int i = 0; i < read.count; ++i) {
    const AuthParamSpan& a = read.params[i];
    const std::string_view value = text(a.value, a.valueEnd);
    if (marks && read.digest) _markEntry(R_digest_cln, a.name);
    switch (a.write) {
      case AuthWrite::Param:
        if (marks) _markEntry(R_auth_param, a.name);
        d.auth_params.set(text(a.name, a.nameEnd), std::string(value));
        break;
      case AuthWrite::Realm: d.realm.emplace(value); break;
      case AuthWrite::Nonce: d.nonce.emplace(value); break;
      case AuthWrite::Opaque: d.opaque.emplace(value); break;
      case AuthWrite::Stale: d.stale = sameLetters(value, "true"); break;
      case AuthWrite::Algorithm:
        for (char& c : d.algorithm.emplace(value))
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        break;
      case AuthWrite::Qop:
        for (int v = a.value; v < a.valueEnd;) {
          const int e = cs::token.span(_input, v);
          if (marks) _markEntry(R_qop_value, v);
          for (char& c : d.qop.emplace_back(text(v, e)))
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
          v = e + 1;
        }
        break;
    }
  }
}

// The challenge read in the first run without failure records: the whole challenge is checked before
// anything is written; the writes then follow in the order the rules make them, and the memoised rules the
// rules would enter are marked as entered. Otherwise nothing is written and the rules read the text.
bool GrammarParser::_directChallenge() {
  ChallengeSpans read;
  const int end = _readChallenge(_cursor, read, true);
  if (end < 0) return false;
  _writeChallenge(read, *_parsedData, true);
  _setCursor(end);
  success = true;
  return true;
}

std::shared_ptr<ParsedData> GrammarParser::readChallenge(std::string_view text) {
  _beginWholeRead(text);
  ChallengeSpans read;
  if (!cs::token.has(_byte(0)) || _readChallenge(0, read, false) < 0) return nullptr;
  auto record = makeParsedData();
  _writeChallenge(read, *record, false);
  return record;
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
  return rule(R_auth_param, true, kNoToken, kExpAuthParam, [&]() -> Value {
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
  return rule(R_digest_cln, true, kNoToken, kExpAuthParam, [&]() -> Value {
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
  return rule(R_realm, false, kNoToken, kExpAuthParam, [&]() -> Value {
    Value v = namedParam("realm", [&] { return _parse_realm_value(); });
    if (!success) return {};
    return _list({"realm", "=", v});
  });
}

Value GrammarParser::_parse_realm_value() {
  return rule(R_realm_value, false, kNoToken, expect::kQuoted, [&]() -> Value {
    Value v = _parse_quoted_string_clean();
    if (success) _parsedData->realm = v.text();
    return v;
  });
}

Value GrammarParser::_parse_domain() {
  return rule(R_domain, false, kNoToken, kExpAuthParam, [&]() -> Value {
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
  return rule(R_nonce, false, kNoToken, kExpAuthParam, [&]() -> Value {
    Value v = namedParam("nonce", [&] { return _parse_nonce_value(); });
    if (!success) return {};
    return _list({"nonce", "=", v});
  });
}

Value GrammarParser::_parse_nonce_value() {
  return rule(R_nonce_value, false, kNoToken, expect::kQuoted, [&]() -> Value {
    Value v = _parse_quoted_string_clean();
    if (success) _parsedData->nonce = v.text();
    return v;
  });
}

Value GrammarParser::_parse_opaque() {
  return rule(R_opaque, false, kNoToken, kExpAuthParam, [&]() -> Value {
    Value v = namedParam("opaque", [&] { return _parse_quoted_string_clean(); });
    if (!success) return {};
    _parsedData->opaque = v.text();
    return v;
  });
}

Value GrammarParser::_parse_stale() {
  return rule(R_stale, false, kNoToken, kExpAuthParam, [&]() -> Value {
    Value v = namedParam("stale", [&] { return _parse_token(); });
    if (!success) return {};
    _parsedData->stale = toLowerAscii(v.text()) == "true";
    return v;
  });
}

Value GrammarParser::_parse_algorithm() {
  return rule(R_algorithm, false, kNoToken, kExpAuthParam, [&]() -> Value {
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
  return rule(R_qop_options, false, kNoToken, kExpAuthParam, [&]() -> Value {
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
    if (!_collect) return Value();  // the list of every value so far is a structural value
    ValueList all;
    for (const std::string& q : _parsedData->qop) all.emplace_back(q);
    return Value(std::move(all));
  });
}

}  // namespace varrow

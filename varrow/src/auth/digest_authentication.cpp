/*
 * Answers a SIP server's Digest challenge with MD5. Challenge::fromParsed takes the challenge out
 * of a parsed header, authenticate() checks it against the credentials and computes the response,
 * and toString() writes the stored result as the header value. toString() reads only what
 * authenticate() left in the members, so call it after authenticate() has returned true. The
 * object is reused between requests, since the nonce count carries on from one call to the next.
 */
#include "varrow/auth/digest_authentication.h"

#include "varrow/core/logger.h"
#include "varrow/grammar_parser/parsed_data.h"
#include "varrow/utils/sip_utils.h"

#include <algorithm>
#include <cstdio>

namespace varrow {

namespace {

// Always returns false, so a check can log its reason and leave authenticate() in one statement.
bool fail(const QString& message) {
  logger().e(QStringLiteral("authenticate() | ") + message);
  return false;
}

std::string inQuotes(std::string_view value) { return "\"" + std::string(value) + "\""; }

}  // namespace

Challenge Challenge::fromParsed(const ParsedData& data) {
  Challenge challenge;
  // Upper case here lets "md5" pass the exact comparison with "MD5" in authenticate(). Realm and
  // nonce keep their case because they go into the hashes as given.
  challenge.algorithm = data.algorithm;
  if (challenge.algorithm)
    std::transform(challenge.algorithm->begin(), challenge.algorithm->end(), challenge.algorithm->begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  challenge.realm = data.realm;
  challenge.nonce = data.nonce;
  challenge.opaque = data.opaque;
  challenge.stale = data.stale;
  for (std::string value : data.qop) {
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    challenge.qop.push_back(std::move(value));
  }
  return challenge;
}

DigestAuthentication::DigestAuthentication(Credentials credentials, CnonceSource cnonce)
    : _credentials(std::move(credentials)), _cnonceSource(std::move(cnonce)) {
  // An empty source falls back to a random token, so authenticate() can call it unchecked.
  if (!_cnonceSource) _cnonceSource = [] { return createRandomToken(12); };
}

bool DigestAuthentication::authenticate(std::string_view method, const Challenge& challenge, std::string_view uri,
                                        const std::optional<std::string>& body) {
  // A challenge that names no algorithm counts as MD5.
  const std::string algorithm = challenge.algorithm.value_or("MD5");
  if (algorithm != "MD5")
    return fail(QStringLiteral("challenge with Digest algorithm different than \"MD5\", authentication aborted"));
  if (!challenge.nonce) return fail(QStringLiteral("challenge without Digest nonce, authentication aborted"));
  if (!challenge.realm) return fail(QStringLiteral("challenge without Digest realm, authentication aborted"));

  if (!_credentials.password) {
    if (!_credentials.ha1)
      return fail(QStringLiteral("no plain SIP password nor ha1 provided, authentication aborted"));
    // A ha1 already has its realm hashed in, so it only fits a challenge for that same realm. A
    // plain password works with any realm.
    if (_credentials.realm != challenge.realm)
      return fail(QStringLiteral("no plain SIP password, and stored \"realm\" does not match the given \"realm\", "
                                 "cannot authenticate [stored:\"%1\", given:\"%2\"]")
                      .arg(qText(_credentials.realm.value_or("")), qText(*challenge.realm)));
  }

  std::optional<std::string> qop;
  const auto offers = [&](std::string_view value) {
    return std::find(challenge.qop.begin(), challenge.qop.end(), value) != challenge.qop.end();
  };
  // No qop offered selects the older form without cnonce and count. If both are offered,
  // "auth-int" wins over "auth", whatever their order.
  if (challenge.qop.empty()) {
    qop.reset();
  } else if (offers("auth-int")) {
    qop = "auth-int";
  } else if (offers("auth")) {
    qop = "auth";
  } else {
    return fail(QStringLiteral("challenge without Digest qop different than \"auth\" or \"auth-int\", "
                               "authentication aborted"));
  }

  // Every refusal is above this point, so a failed call leaves the previous result whole.
  _algorithm = algorithm;
  _realm = *challenge.realm;
  _nonce = *challenge.nonce;
  _opaque = challenge.opaque;
  _stale = challenge.stale;
  _qop = qop;
  _method = std::string(method);
  std::transform(_method.begin(), _method.end(), _method.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  _uri = std::string(uri);
  _cnonce = _cnonceSource();

  _ncount += 1;
  // The count must fit eight hex digits: 4294967295 gives "ffffffff", and the next call starts
  // again at "00000001".
  if (_ncount >= 4294967296ULL) _ncount = 1;
  char nc[9];
  std::snprintf(nc, sizeof nc, "%08llx", static_cast<unsigned long long>(_ncount));
  _nc = nc;

  const std::string user = _credentials.username.value_or("");
  // Without a password the ha1 is certain to be set, as the checks above have returned otherwise.
  _ha1 = _credentials.password ? calculateMD5(user + ":" + _realm + ":" + *_credentials.password) : *_credentials.ha1;

  std::string a2;
  if (_qop == "auth-int") {
    // "auth-int" also covers the body; a missing one hashes as the empty string.
    a2 = _method + ":" + _uri + ":" + calculateMD5(body.value_or(""));
    _response = calculateMD5(_ha1 + ":" + _nonce + ":" + _nc + ":" + _cnonce + ":auth-int:" + calculateMD5(a2));
  } else if (_qop == "auth") {
    a2 = _method + ":" + _uri;
    _response = calculateMD5(_ha1 + ":" + _nonce + ":" + _nc + ":" + _cnonce + ":auth:" + calculateMD5(a2));
  } else {
    a2 = _method + ":" + _uri;
    _response = calculateMD5(_ha1 + ":" + _nonce + ":" + calculateMD5(a2));
  }
  logger().d(QStringLiteral("authenticate() | using qop=%1 [a2:%2]").arg(qText(_qop.value_or("null")), qText(a2)));
  logger().d(QStringLiteral("authenticate() | response generated"));
  return true;
}

std::string DigestAuthentication::toString() const {
  std::vector<std::string> items{
      "algorithm=" + _algorithm,
      "username=" + inQuotes(_credentials.username.value_or("")),
      "realm=" + inQuotes(_realm),
      "nonce=" + inQuotes(_nonce),
      "uri=" + inQuotes(_uri),
      "response=" + inQuotes(_response),
  };
  if (_opaque) items.push_back("opaque=" + inQuotes(*_opaque));
  // The cnonce and count are sent only with a qop, matching the response, which hashes them only
  // then.
  if (_qop) {
    items.push_back("qop=" + *_qop);
    items.push_back("cnonce=" + inQuotes(_cnonce));
    items.push_back("nc=" + _nc);
  }
  if (_stale) items.push_back(std::string("stale=") + (*_stale ? "true" : "false"));
  std::string text = "Digest ";
  for (std::size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + items[i];
  return text;
}

}  // namespace varrow

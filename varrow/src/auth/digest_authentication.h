#pragma once

// The HTTP digest answer (MD5, qop auth / auth-int / none) to a 401 or 407 challenge, and the text of the
// Authorization or Proxy-Authorization header that carries it. One object answers the challenges of one
// request: it keeps the nonce count, so a second answer to the same nonce counts on.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varrow {

struct ParsedData;

struct Credentials {
  std::optional<std::string> username;
  std::optional<std::string> password;
  // The realm a stored ha1 belongs to.
  std::optional<std::string> realm;
  std::optional<std::string> ha1;
};

struct Challenge {
  std::optional<std::string> algorithm;  // upper case
  std::optional<std::string> realm;
  std::optional<std::string> nonce;
  std::optional<std::string> opaque;
  std::optional<bool> stale;
  std::vector<std::string> qop;  // lower case, empty when none is offered

  // From a parsed WWW-Authenticate or Proxy-Authenticate value.
  static Challenge fromParsed(const ParsedData& data);
};

class DigestAuthentication {
 public:
  using CnonceSource = std::function<std::string()>;

  // `cnonce` draws each client nonce; by default 12 characters from the cryptographic generator.
  explicit DigestAuthentication(Credentials credentials, CnonceSource cnonce = {});

  // Computes the answer; false (after an error log) when this challenge cannot be answered.
  bool authenticate(std::string_view method, const Challenge& challenge, std::string_view uri,
                    const std::optional<std::string>& body);

  // The header value: "Digest algorithm=MD5, username=...".
  std::string toString() const;

  const std::string& ha1() const { return _ha1; }
  const std::string& nc() const { return _nc; }
  const std::string& cnonce() const { return _cnonce; }
  const std::string& response() const { return _response; }
  const std::optional<std::string>& qop() const { return _qop; }

 private:
  Credentials _credentials;
  CnonceSource _cnonceSource;
  std::string _cnonce;
  std::uint64_t _ncount = 0;
  std::string _nc = "00000000";
  std::string _algorithm;
  std::string _realm;
  std::string _nonce;
  std::optional<std::string> _opaque;
  std::optional<bool> _stale;
  std::optional<std::string> _qop;
  std::string _method;
  std::string _uri;
  std::string _ha1;
  std::string _response;
};

}  // namespace varrow

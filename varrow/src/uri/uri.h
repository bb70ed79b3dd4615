#pragma once

// A SIP URI split into scheme, user, host, port, URI parameters and URI headers. Built by the grammar,
// the configuration and the request builders; written back with `toString`. Qt-free, so the grammar can
// build it.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "varrow/grammar_parser/ordered_map.h"
#include "varrow/grammar_parser/value.h"

namespace varrow {

using ParamMap = OrderedMap<std::optional<std::string>>;
using HeaderMap = OrderedMap<std::vector<std::string>>;

// The text form of a rule value stored as a parameter: texts unchanged, integers in decimal, reals in
// their shortest form with a fraction, a host map as its host; nothing for null.
std::optional<std::string> parameterText(const Value& value);

class URI {
 public:
  // Throws std::invalid_argument "missing or invalid \"host\" parameter" without a host. An absent scheme
  // is "sip"; the host is lower-cased; parameters and headers go through setParam and setHeader in order.
  URI(std::optional<std::string> scheme, std::optional<std::string> user, std::optional<std::string> host,
      std::optional<int> port = std::nullopt, const ValueMap* parameters = nullptr,
      const HeaderMap* headers = nullptr);

  // The same from parts read by the grammar: the scheme in lower case, the parameters in stored form (names
  // in lower case, each once) and taken over whole. The texts are made here, straight into their members;
  // the host is lower-cased.
  URI(std::string_view scheme, std::optional<std::string_view> user, std::string_view host,
      std::optional<int> port, ParamMap&& parameters);

  // The URI of a SIP or SIPS URI text, or nothing; never throws.
  static std::shared_ptr<URI> parse(std::string_view text);

  const std::string& scheme() const { return scheme_; }
  void setScheme(std::string_view scheme);
  const std::optional<std::string>& user() const { return user_; }
  void setUser(std::optional<std::string> user) { user_ = std::move(user); }
  const std::string& host() const { return host_; }
  void setHost(std::string host) { host_ = std::move(host); }
  std::optional<int> port() const { return port_; }
  void setPort(std::optional<int> port) { port_ = port; }

  const ParamMap& params() const { return params_; }
  void setParam(std::optional<std::string_view> key, std::optional<std::string> value);
  void setParam(std::optional<std::string_view> key, const Value& value) { setParam(key, parameterText(value)); }
  std::optional<std::string> getParam(std::string_view key) const;
  bool hasParam(std::string_view key) const;
  void deleteParam(std::string_view key);
  void clearParams() { params_.clear(); }

  const HeaderMap& headers() const { return headers_; }
  void setHeader(std::string_view name, std::vector<std::string> values);
  void setHeader(std::string_view name, std::string value) { setHeader(name, std::vector<std::string>{value}); }
  const std::vector<std::string>* getHeader(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
  void clearHeaders() { headers_.clear(); }

  std::shared_ptr<URI> clone() const { return std::make_shared<URI>(*this); }
  // scheme ":" [escaped user "@"] host: no port, no parameters.
  std::string toAor() const;
  std::string toString() const;

 private:
  std::string scheme_;
  std::optional<std::string> user_;
  std::string host_;
  std::optional<int> port_;
  ParamMap params_;
  HeaderMap headers_;
};

}  // namespace varrow

#pragma once

// The name-addr form of an address header: a URI, an optional display name and header parameters (tag,
// expires, q, ...). Qt-free, so the grammar can build it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "varrow/uri/uri.h"

namespace varrow {

class NameAddrHeader {
 public:
  // Throws std::invalid_argument "missing or invalid \"uri\" = null parameter" without a URI.
  NameAddrHeader(std::shared_ptr<URI> uri, std::optional<std::string> displayName,
                 const ValueMap* parameters = nullptr);
  // The same from parameters whose names are distinct and in lower case, as the grammar records them:
  // their names and texts are moved in.
  NameAddrHeader(std::shared_ptr<URI> uri, std::optional<std::string> displayName, ValueMap&& parameters);
  // The same from parameters already in the header's form.
  NameAddrHeader(std::shared_ptr<URI> uri, std::optional<std::string> displayName, ParamMap&& parameters);

  // The header of a name-addr text ("Name" <sip:...>;params), or nothing; never throws.
  static std::shared_ptr<NameAddrHeader> parse(std::string_view text);

  const std::shared_ptr<URI>& uri() const { return uri_; }
  void setUri(std::shared_ptr<URI> uri);
  const std::optional<std::string>& display_name() const { return displayName_; }
  void setDisplayName(std::optional<std::string> name) { displayName_ = std::move(name); }

  const ParamMap& params() const { return params_; }
  void setParam(std::optional<std::string_view> key, std::optional<std::string> value);
  void setParam(std::optional<std::string_view> key, const Value& value) { setParam(key, parameterText(value)); }
  std::optional<std::string> getParam(std::string_view key) const;
  bool hasParam(std::string_view key) const;
  void deleteParam(std::string_view key);
  void clearParams() { params_.clear(); }

  std::string toString() const;

 private:
  std::shared_ptr<URI> uri_;
  std::optional<std::string> displayName_;
  ParamMap params_;
};

}  // namespace varrow

/*
 * Holds the parts of a SIP URI in normalized form and writes them back as text. Parameter names
 * are lower-cased and header names headerized both when stored and when looked up, so a lookup
 * matches however the caller spells the name. The general constructor feeds its input through
 * these setters, while the grammar's constructor takes over a finished parameter map and relies on
 * its form.
 */
#include "varrow/uri/uri.h"

#include "varrow/utils/text_utils.h"

namespace varrow {

std::optional<std::string> parameterText(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      return std::nullopt;
    case Value::Kind::Text:
      return value.text();
    case Value::Kind::Int:
      return std::to_string(value.asInt());
    case Value::Kind::Real:
      return realText(value.asReal());
    case Value::Kind::Bool:
      return value.asBool() ? "true" : "false";
    case Value::Kind::Map:
      // A map whose host is absent or not a text falls through to the debug string.
      if (const Value* host = value.at("host"); host && host->isText()) return host->text();
      return value.debugString();
    default:
      return value.debugString();
  }
}

URI::URI(std::optional<std::string> scheme, std::optional<std::string> user, std::optional<std::string> host,
         std::optional<int> port, const ValueMap* parameters, const HeaderMap* headers)
    : scheme_(scheme ? std::move(*scheme) : std::string("sip")), user_(std::move(user)), port_(port) {
  if (!host) throw std::invalid_argument("missing or invalid \"host\" parameter");
  host_ = std::move(*host);
  lowerAsciiInPlace(host_);
  if (parameters) {
    params_.reserve(parameters->size());
    for (const auto& [key, value] : *parameters) setParam(key, value);
  }
  if (headers)
    for (const auto& [name, values] : *headers) setHeader(name, values);
}

// The scheme and the parameter names are stored as given: a name with an upper-case letter would
// never be found, since lookups lower their key.
URI::URI(std::string_view scheme, std::optional<std::string_view> user, std::string_view host,
         std::optional<int> port, ParamMap&& parameters)
    : scheme_(scheme == "sip" ? std::string("sip") : std::string(scheme)),  // the literal: no copy call
      user_(user),
      host_(host),
      port_(port),
      params_(std::move(parameters)) {
  // Checked on the text read rather than on the copy just written, which the processor would have to read
  // back from its store buffer.
  if (hasUpperAscii(host)) lowerAsciiInPlace(host_);
}

void URI::setScheme(std::string_view scheme) { scheme_ = toLowerAscii(scheme); }

void URI::setParam(std::optional<std::string_view> key, std::optional<std::string> value) {
  if (!key) return;
  // Backs the view when the key needs lowering, so it must outlive the call to set; a key already
  // in lower case is used in place.
  std::string lowered;
  params_.set(lowerAsciiView(*key, lowered), std::move(value));
}

// Gives nothing both for an absent parameter and for one without a value, such as ";lr"; hasParam
// tells them apart.
std::optional<std::string> URI::getParam(std::string_view key) const {
  std::string lowered;
  const auto* v = params_.find(lowerAsciiView(key, lowered));
  return v ? *v : std::nullopt;
}

bool URI::hasParam(std::string_view key) const {
  std::string lowered;
  return params_.contains(lowerAsciiView(key, lowered));
}
void URI::deleteParam(std::string_view key) { params_.erase(toLowerAscii(key)); }

void URI::setHeader(std::string_view name, std::vector<std::string> values) {
  headers_.set(headerize(name), std::move(values));
}

// The pointer refers into the header map and is null when the name is absent.
const std::vector<std::string>* URI::getHeader(std::string_view name) const { return headers_.find(headerize(name)); }
bool URI::hasHeader(std::string_view name) const { return headers_.contains(headerize(name)); }

std::string URI::toAor() const {
  std::string s = scheme_ + ":";
  if (user_) s += escapeUser(*user_) + "@";
  return s + host_;
}

std::string URI::toString() const {
  std::string s = scheme_ + ":";
  if (user_) s += escapeUser(*user_) + "@";
  s += host_;
  if (port_) s += ":" + std::to_string(*port_);
  for (const auto& [key, value] : params_) {
    s += ";" + key;
    // No value gives ";lr", an empty one ";lr=".
    if (value) s += "=" + *value;
  }
  // Spans all headers, so values 1 and 2 of one and 3 of the next are joined as ?..=1&..=2&..=3; a
  // header with no values writes nothing.
  bool first = true;
  for (const auto& [name, values] : headers_) {
    for (const std::string& value : values) {
      s += first ? "?" : "&";
      s += headerize(name) + "=" + value;
      first = false;
    }
  }
  return s;
}

}  // namespace varrow

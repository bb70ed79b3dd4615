#include "varrow/uri/name_addr_header.h"

#include "varrow/utils/text_utils.h"

namespace varrow {
namespace {

// The text of a parameter value as the grammar recorded it: a text is moved out, a count (expires) is
// written without the general conversion.
std::optional<std::string> takeParameterText(Value& value) {
  if (value.isText()) return value.takeText();
  if (value.isInt() && value.asInt() >= 0) {
    char digits[20];
    int at = 20;
    for (std::int64_t n = value.asInt(); at == 20 || n > 0; n /= 10) digits[--at] = static_cast<char>('0' + n % 10);
    return std::string(digits + at, digits + 20);
  }
  return parameterText(value);
}

}  // namespace

NameAddrHeader::NameAddrHeader(std::shared_ptr<URI> uri, std::optional<std::string> displayName,
                               const ValueMap* parameters)
    : displayName_(std::move(displayName)) {
  setUri(std::move(uri));
  if (parameters) {
    params_.reserve(parameters->size() + 1);  // room for the tag the From and To rules add
    // The keys of a map are distinct, and stay so while none needs lowering: those are added without a
    // search, so that a long parameter list costs linear time.
    bool distinct = true;
    for (const auto& [key, value] : *parameters) {
      std::string lowered;
      distinct = distinct && lowerAsciiView(key, lowered).data() == key.data();
      if (distinct)
        params_.append(key, parameterText(value));
      else
        setParam(key, value);
    }
  }
}

NameAddrHeader::NameAddrHeader(std::shared_ptr<URI> uri, std::optional<std::string> displayName,
                               ValueMap&& parameters)
    : displayName_(std::move(displayName)) {
  setUri(std::move(uri));
  if (parameters.empty()) return;
  params_.reserve(parameters.size() + 1);
  for (auto& [key, value] : parameters) params_.append(key, takeParameterText(value));
}

NameAddrHeader::NameAddrHeader(std::shared_ptr<URI> uri, std::optional<std::string> displayName,
                               ParamMap&& parameters)
    : displayName_(std::move(displayName)), params_(std::move(parameters)) {
  setUri(std::move(uri));
}

void NameAddrHeader::setUri(std::shared_ptr<URI> uri) {
  if (!uri) throw std::invalid_argument("missing or invalid \"uri\" = null parameter");
  uri_ = std::move(uri);
}

void NameAddrHeader::setParam(std::optional<std::string_view> key, std::optional<std::string> value) {
  if (!key) return;
  std::string lowered;
  params_.set(lowerAsciiView(*key, lowered), std::move(value));
}

std::optional<std::string> NameAddrHeader::getParam(std::string_view key) const {
  std::string lowered;
  const auto* v = params_.find(lowerAsciiView(key, lowered));
  return v ? *v : std::nullopt;
}

bool NameAddrHeader::hasParam(std::string_view key) const {
  std::string lowered;
  return params_.contains(lowerAsciiView(key, lowered));
}
void NameAddrHeader::deleteParam(std::string_view key) { params_.erase(toLowerAscii(key)); }

std::string NameAddrHeader::toString() const {
  std::string s;
  if (displayName_ && !displayName_->empty()) {
    s += '"';
    for (char c : *displayName_) {
      if (c == '\\' || c == '"') s += '\\';
      s += c;
    }
    s += "\" ";
  }
  s += "<" + uri_->toString() + ">";
  for (const auto& [key, value] : params_) {
    s += ";" + key;
    if (value) s += "=" + *value;
  }
  return s;
}

}  // namespace varrow

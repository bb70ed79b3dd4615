#include "cache/json_members.h"

namespace tolvane {
namespace {

// Reads a JSON text whose top level must be an object. Top-level members go straight into the members,
// found through their index; every member's value is built by the library's own document builder, so
// values read exactly as Json::parse reads them.
class TopLevelReader {
 public:
  using Builder = nlohmann::detail::json_sax_dom_parser<Json>;

  explicit TopLevelReader(JsonMembers& members) : members_(members) {}

  bool null() { return value() && builder_->null(); }
  bool boolean(bool v) { return value() && builder_->boolean(v); }
  bool number_integer(Json::number_integer_t v) { return value() && builder_->number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return value() && builder_->number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& text) {
    return value() && builder_->number_float(v, text);
  }
  bool string(Json::string_t& v) { return value() && builder_->string(v); }
  bool binary(Json::binary_t& v) { return value() && builder_->binary(v); }

  bool start_object(std::size_t length) {
    if (depth_++ == 0) return true;  // the top level itself
    return builder_->start_object(length);
  }
  bool end_object() { return --depth_ == 0 || builder_->end_object(); }
  bool start_array(std::size_t length) { return depth_++ > 0 && builder_->start_array(length); }
  bool end_array() {
    --depth_;
    return builder_->end_array();
  }
  bool key(Json::string_t& name) {
    if (depth_ > 1) return builder_->key(name);
    builder_.emplace(members_.set(name, Json()), /*allow_exceptions=*/false);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // Values come only inside the top-level object: a text that is one bare value is no object.
  bool value() const { return depth_ > 0; }

  JsonMembers& members_;
  std::optional<Builder> builder_;
  int depth_ = 0;
};

}  // namespace

std::optional<JsonMembers> JsonMembers::parse(std::string_view text) {
  JsonMembers members;
  TopLevelReader reader(members);
  if (!Json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
  return members;
}

const Json* JsonMembers::find(std::string_view key) const {
  const auto it = index_.find(key);
  return it == index_.end() ? nullptr : &it->second->second;
}

Json& JsonMembers::set(std::string_view key, Json value) {
  if (const auto it = index_.find(key); it != index_.end()) return it->second->second = std::move(value);
  members_.emplace_back(std::string(key), std::move(value));
  const auto member = std::prev(members_.end());
  index_.emplace(member->first, member);
  return member->second;
}

bool JsonMembers::erase(std::string_view key) {
  const auto it = index_.find(key);
  if (it == index_.end()) return false;
  const Members::iterator member = it->second;
  index_.erase(it);
  members_.erase(member);
  return true;
}

std::string JsonMembers::dump() const {
  std::string text = "{";
  for (const auto& [key, value] : members_) {
    if (text.size() > 1) text += ',';
    text += Json(key).dump();
    text += ':';
    text += value.dump();
  }
  text += '}';
  return text;
}

}  // namespace tolvane

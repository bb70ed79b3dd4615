#include "models/link_preview_model.h"

namespace tolvane {
namespace {

std::optional<QString> textOf(const Json& object, std::string_view key) {
  const Json* value = json::find(object, key);
  return value == nullptr ? std::nullopt : json::textForm(*value);
}

}  // namespace

LinkPreviewModel LinkPreviewModel::fromJson(const Json& j) {
  LinkPreviewModel m;
  m.url = textOf(j, "url").value_or(QString());
  m.siteName = textOf(j, "siteName").value_or(QString());
  m.title = textOf(j, "title");
  m.description = textOf(j, "description");
  m.imageUrl = textOf(j, "imageUrl");
  return m;
}

Json LinkPreviewModel::toJson() const {
  using json::write;
  Json j = Json::object();
  j["url"] = write(url);
  j["siteName"] = write(siteName);
  j["title"] = write(title);
  j["description"] = write(description);
  j["imageUrl"] = write(imageUrl);
  return j;
}

bool LinkPreviewModel::hasContent() const {
  return !title.value_or(QString()).trimmed().isEmpty() || !imageUrl.value_or(QString()).trimmed().isEmpty();
}

}  // namespace tolvane

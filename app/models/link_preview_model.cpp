/*
 * Converts link previews to and from JSON through one constant field table, so reading and writing
 * share the same keys.
 */
#include "models/link_preview_model.h"

#include "models/json_fields.h"

namespace tolvane {
namespace {

namespace rules = json::rules;
constexpr auto kLinkPreviewFields = json::fields<LinkPreviewModel>(
    std::tuple{
        json::field("url", &LinkPreviewModel::url, rules::textForm, ""),
        json::field("siteName", &LinkPreviewModel::siteName, rules::textForm, ""),
        json::field("title", &LinkPreviewModel::title, rules::textForm),
        json::field("description", &LinkPreviewModel::description, rules::textForm),
        json::field("imageUrl", &LinkPreviewModel::imageUrl, rules::textForm),
    },
    "LinkPreviewModel");

}  // namespace

LinkPreviewModel LinkPreviewModel::fromJson(const Json& j) {
  return kLinkPreviewFields.read(j);
}

Json LinkPreviewModel::toJson() const {
  return kLinkPreviewFields.write(*this);
}

// value_or makes an absent title or image address count like a blank one. The url, siteName and
// description have no say, so a preview with only those has no content.
bool LinkPreviewModel::hasContent() const {
  return !title.value_or(QString()).trimmed().isEmpty() || !imageUrl.value_or(QString()).trimmed().isEmpty();
}

}  // namespace tolvane

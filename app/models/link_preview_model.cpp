#include "models/link_preview_model.h"

#include "models/json_fields.h"

namespace tolvane {
namespace {

namespace rules = json::rules;
using M = LinkPreviewModel;
constexpr auto kFields = json::fields<M>(
    std::tuple{
        json::field("url", &M::url, rules::textForm, ""),
        json::field("siteName", &M::siteName, rules::textForm, ""),
        json::field("title", &M::title, rules::textForm),
        json::field("description", &M::description, rules::textForm),
        json::field("imageUrl", &M::imageUrl, rules::textForm),
    },
    "LinkPreviewModel");

}  // namespace

LinkPreviewModel LinkPreviewModel::fromJson(const Json& j) {
  return kFields.read(j);
}

Json LinkPreviewModel::toJson() const {
  return kFields.write(*this);
}

bool LinkPreviewModel::hasContent() const {
  return !title.value_or(QString()).trimmed().isEmpty() || !imageUrl.value_or(QString()).trimmed().isEmpty();
}

}  // namespace tolvane

#pragma once

// The preview of a web link found in a message. Its JSON form is the link-preview cache's own format
// (lower camel case keys), not a backend format. Previews are not compared by value.

#include "models/json_read.h"

namespace tolvane {

struct LinkPreviewModel {
  QString url;
  QString siteName;
  std::optional<QString> title;
  std::optional<QString> description;
  std::optional<QString> imageUrl;

  static LinkPreviewModel fromJson(const Json& json);
  Json toJson() const;

  // A title or an image to show; a preview without either is dropped.
  bool hasContent() const;
};

}  // namespace tolvane

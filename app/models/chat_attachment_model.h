#pragma once

#include <QString>

namespace tolvane {

// A local file waiting in the message composer.
struct ChatAttachmentModel {
  QString path;
  QString name;      // shown in the composer and sent with the message
  QString mimeType;  // the composer falls back to "application/octet-stream"

  bool operator==(const ChatAttachmentModel&) const = default;

  // Prefixes compared as written: "IMAGE/PNG" is neither.
  bool isImage() const { return mimeType.startsWith(QLatin1String("image/")); }
  bool isVideo() const { return mimeType.startsWith(QLatin1String("video/")); }
};

}  // namespace tolvane

#pragma once

// What the contact sidebar shows of an SMS conversation: the attachments seen in it and the web links found
// in its message texts.

#include "core/config/app_config.h"
#include "core/json.h"
#include "models/date_time.h"
#include "models/sms_message_model.h"

#include <QList>
#include <QString>

#include <optional>

namespace tolvane {

struct ContactMediaItem {
  QString url;          // absolute address, empty when the attachment has none
  QString path;         // a local file, only for attachments this device sent
  QString name;         // "file" when the attachment names none
  QString contentType;  // lower case, empty when unknown

  // `attachment` as the shared attachment reader makes it uniform; `path` taken only from the caller.
  static ContactMediaItem fromAttachment(const Json& attachment, const AppConfig& config = AppConfig::current());

  bool isImage() const;
  bool isVideo() const;
  bool isVisual() const { return isImage() || isVideo(); }
  bool canPreview() const { return (isImage() && !path.isEmpty()) || !url.isEmpty(); }
  bool operator==(const ContactMediaItem&) const = default;
};

struct ContactSharedLink {
  QString url;    // as found, trailing punctuation removed
  QString title;  // the host without "www.", or the whole url when it has no host
  std::optional<DateTime> sharedAt;
  bool operator==(const ContactSharedLink&) const = default;
};

struct ContactSidebarContent {
  QList<ContactMediaItem> media;
  QList<ContactSharedLink> links;
};

// Every attachment in the given order (no de-duplication), and every http(s) link once by its lower-cased
// text, the earliest occurrence winning. Local paths are read only from messages this device has not yet
// had acknowledged (no id): metadata from the server never names a local file.
ContactSidebarContent sidebarContentOf(const QList<SmsMessageModel>& messages,
                                       const AppConfig& config = AppConfig::current());

// The links whose title or address contains `query` (trimmed, any case); all of them for a blank query.
QList<ContactSharedLink> linksMatching(const QList<ContactSharedLink>& links, const QString& query);

}  // namespace tolvane

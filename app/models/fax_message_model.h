#pragma once

// One fax, sent or received, with the details the backend keeps in its metadata, and the fax events of the
// realtime socket. The metadata and its "fax" block may arrive as objects or as JSON text.

#include "models/chat_participant.h"
#include "models/fax_tiff.h"

namespace tolvane {

struct FaxDetails {
  std::optional<QString> fromDid;     // sending line of a sent fax
  std::optional<QString> to;          // destination of a sent fax
  std::optional<QString> from;        // sender of a received fax
  std::optional<QString> did;         // receiving line of a received fax
  std::optional<QString> stage;       // "sending", "converting", ...
  std::optional<QString> fileStatus;  // "ready", "failed", ...
  std::optional<QString> fileError;
  std::optional<QString> error;
  std::optional<qint64> pages;
  std::optional<qint64> durationSeconds;
  std::optional<FaxTiffFile> tiff;

  static FaxDetails fromJson(const Json& json);
  bool operator==(const FaxDetails&) const = default;
};

struct FaxAttachment {
  QString name;
  std::optional<QString> contentType;
  std::optional<qint64> size;

  static FaxAttachment fromJson(const Json& json);
  bool operator==(const FaxAttachment&) const = default;
};

struct FaxMessage {
  qint64 id = -1;
  std::optional<qint64> chatId;
  std::optional<qint64> senderId;
  QString direction;  // lower-cased; "incoming" is a received fax
  QString status;     // lower-cased; "queued", "sent", "failed", ...
  std::optional<DateTime> createdAt;
  std::optional<QString> senderName;
  std::optional<FaxDetails> details;
  QList<FaxAttachment> attachments;
  std::optional<ChatContact> contact;

  // Never fails on an object.
  static FaxMessage fromJson(const Json& json);
  bool operator==(const FaxMessage&) const = default;

  bool hasTiff() const { return details && details->tiff && details->tiff->hasKey(); }
  bool isIncoming() const { return direction == QLatin1String("incoming"); }
  FaxMessage copyWith(std::optional<qint64> newChatId) const;
};

struct FaxSocketEvent {
  bool isIncoming = false;  // a received fax rather than a status change
  qint64 chatId = 0;        // above 0
  FaxMessage message;       // its chatId equals the event's
};

// An object as it is, or a non-blank text that decodes to an object; anything else (broken JSON included)
// gives none.
std::optional<Json> faxJsonMap(const Json& value);

// The event for "fax.incoming" / "fax.status_updated"; none without a usable message, conversation id or
// message id.
std::optional<FaxSocketEvent> parseFaxSocketEvent(const QString& eventName, const Json& payload);

// Whether `candidate` is newer than `current`: by creation time when both have differing times, else by id.
bool isNewerFax(const FaxMessage& candidate, const std::optional<FaxMessage>& current);

}  // namespace tolvane

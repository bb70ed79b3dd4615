/*
 * Reads voicemails and their media from JSON, chooses the address to play and folds a later media
 * result into a voicemail. VoicemailModel::fromJson builds its items through
 * VoicemailMedia::fromJson; mergeMedia picks the item to update and leaves the field-by-field
 * choice to merged. Updates return changed copies, so the caller must keep the result.
 */
#include "models/voicemail_model.h"

#include "core/config/app_config.h"
#include "core/utils/media_url.h"

namespace tolvane {
namespace {

// The "user" of the source voicemail may be plain text or an object. In an object the keys are
// tried in order and blank or non-text values are passed over, so a "name" of spaces with a
// "full_name" of "Reception" gives "Reception".
std::optional<QString> receivedBy(const Json& j) {
  const Json* source = json::find(j, "source_voicemail");
  if (source == nullptr || !source->is_object()) return std::nullopt;
  const Json* user = json::find(*source, "user");
  if (user == nullptr) return std::nullopt;
  if (user->is_string()) {
    const QString name = json::toQString(*user).trimmed();
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
  }
  if (user->is_object()) {
    for (const char* key : {"name", "full_name", "display_name"}) {
      const Json* value = json::find(*user, key);
      if (value == nullptr || !value->is_string()) continue;
      const QString name = json::toQString(*value).trimmed();
      if (!name.isEmpty()) return name;
    }
  }
  return std::nullopt;
}

}  // namespace

VoicemailMedia VoicemailMedia::fromJson(const Json& j) {
  VoicemailMedia m;
  m.id = json::lenientInt(j, "id");
  m.fileUrl = json::text(j, "file_url");
  m.filePlayUrl = json::text(j, "file_play_url");
  m.fileFormat = json::text(j, "file_format");
  const qint64 seconds = json::lenientInt(j, "duration").value_or(0);
  // A missing, zero or negative length becomes 0, which merged treats as no value.
  m.duration = std::chrono::seconds(seconds < 1 ? 0 : seconds);
  m.transcriptionStatus = json::text(j, "transcription_status", QStringLiteral("none"));
  m.transcriptionText = json::text(j, "transcription_text");
  return m;
}

QString VoicemailMedia::playUrl() const {
  return playUrl(AppConfig::current().mediaOrigin);
}

QString VoicemailMedia::playUrl(const QString& mediaOrigin) const {
  if (!filePlayUrl.isEmpty()) return filePlayUrl;
  return joinMediaUrl(mediaOrigin, fileUrl);
}

// An empty or zero field in `other` cannot clear one here: merging a duration of 0 into 12 seconds
// keeps 12.
VoicemailMedia VoicemailMedia::merged(const VoicemailMedia& other) const {
  VoicemailMedia m = *this;
  if (other.id) m.id = other.id;
  if (!other.fileUrl.isEmpty()) m.fileUrl = other.fileUrl;
  if (!other.filePlayUrl.isEmpty()) m.filePlayUrl = other.filePlayUrl;
  if (!other.fileFormat.isEmpty()) m.fileFormat = other.fileFormat;
  if (other.duration.count() > 0) m.duration = other.duration;
  if (!other.transcriptionStatus.isEmpty()) m.transcriptionStatus = other.transcriptionStatus;
  if (!other.transcriptionText.isEmpty()) m.transcriptionText = other.transcriptionText;
  return m;
}

VoicemailModel VoicemailModel::fromJson(const Json& j) {
  VoicemailModel m;
  m.id = json::lenientInt(j, "id").value_or(0);
  m.phoneNumber = json::text(j, "phone_number");
  m.read = json::flag(j, "read");
  m.createdAt = json::dateText(j, "created_at", "VoicemailModel");
  m.media =
      json::objectList<VoicemailMedia>(j, "media", json::NonObjects::Skip, "VoicemailModel", VoicemailMedia::fromJson);
  m.canTranscribe = json::flag(j, "can_transcribe");
  m.receivedByName = receivedBy(j);
  return m;
}

VoicemailModel VoicemailModel::copyWith(const Changes& changes) const {
  VoicemailModel m = *this;
  if (changes.media) m.media = *changes.media;
  if (changes.read) m.read = *changes.read;
  return m;
}

std::chrono::seconds VoicemailModel::clipDuration() const {
  // Only the first item counts; the lengths of several items are not added up.
  return media.isEmpty() ? std::chrono::seconds(0) : media.first().duration;
}

VoicemailModel VoicemailModel::mergeMedia(const VoicemailMedia& item) const {
  QList<VoicemailMedia> list = media;
  if (list.isEmpty()) {
    list.append(item);
    return copyWith({.media = list});
  }
  qsizetype index = -1;
  // Without this test an item with no id would match the first listed item that has none, since
  // two empty optionals compare equal.
  if (item.id) {
    for (qsizetype i = 0; i < list.size(); ++i) {
      if (list[i].id == item.id) {
        index = i;
        break;
      }
    }
  }
  // The list is not empty here, so index 0 is valid. With ids 4 and 9 listed, an item with id 9
  // updates the second; one with id 7 updates the first, which then takes id 7.
  if (index < 0) index = 0;
  list[index] = list[index].merged(item);
  return copyWith({.media = list});
}

}  // namespace tolvane

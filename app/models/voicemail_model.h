#pragma once

// A voicemail with its media items (the recording and its transcription). A media item returned by a
// transcription request is merged into the voicemail shown.

#include "models/json_read.h"

namespace tolvane {

struct VoicemailMedia {
  std::optional<qint64> id;
  QString fileUrl;      // path in the media store
  QString filePlayUrl;  // a complete address
  QString fileFormat;
  std::chrono::seconds duration{0};
  QString transcriptionStatus = QStringLiteral("none");  // "processing" while a transcription runs
  QString transcriptionText;

  static VoicemailMedia fromJson(const Json& json);
  bool operator==(const VoicemailMedia&) const = default;

  // `filePlayUrl`, else the media origin joined with the trimmed `fileUrl`, else empty.
  QString playUrl() const;
  QString playUrl(const QString& mediaOrigin) const;
  // Each field taken from `other` where that one has a value (an id, a non-empty text, a positive duration).
  VoicemailMedia merged(const VoicemailMedia& other) const;
  bool isTranscribing() const { return transcriptionStatus == QLatin1String("processing"); }
};

struct VoicemailModel {
  qint64 id = 0;
  QString phoneNumber;  // who left it
  bool read = false;
  std::optional<DateTime> createdAt;
  QList<VoicemailMedia> media;
  bool canTranscribe = false;
  std::optional<QString> receivedByName;  // the colleague who first received a copied voicemail

  // Fails only on a "created_at" that is not text.
  static VoicemailModel fromJson(const Json& json);
  bool operator==(const VoicemailModel&) const = default;

  struct Changes {
    std::optional<QList<VoicemailMedia>> media;
    std::optional<bool> read;
  };
  VoicemailModel copyWith(const Changes& changes) const;
  std::chrono::seconds clipDuration() const;
  // A copy in which the item with the same id (else the first item) is merged with `item`; appended when
  // there is no media yet.
  VoicemailModel mergeMedia(const VoicemailMedia& item) const;
};

}  // namespace tolvane

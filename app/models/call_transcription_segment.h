#pragma once

// One line of the live transcription of the current call. Built by the live transcription; no JSON form.

#include <QString>

#include "models/date_time.h"

namespace tolvane {

struct CallTranscriptionSegment {
  QString text;     // never blank
  QString speaker;  // "Agent", "Ext NNN" or "Customer"
  DateTime timestamp;
  bool isFinal = false;  // a provisional line is shown dimmed
  QString eventId;

  bool operator==(const CallTranscriptionSegment&) const = default;

  QString speakerLabel() const {
    const QString label = speaker.trimmed();
    return label.isEmpty() ? QStringLiteral("Speaker") : label;
  }
};

}  // namespace tolvane

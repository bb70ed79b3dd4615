#pragma once

// The one record the main window and the call bubble agree on. The bubble holds no call state of its own: it
// draws the newest snapshot the main window pushed and sends the user's actions back. The map form is what
// crosses between the two windows; its keys and their order are fixed.

#include <QString>
#include <QVariantMap>

#include <optional>

namespace tolvane {

struct CallBubbleSnapshot {
  bool visible = false;
  // True: a ringing call offered for accept, decline or silence. False: the running call.
  bool incoming = false;
  QString heading;
  QString displayName;
  std::optional<QString> number;
  QString statusText;
  bool showNumber = false;
  bool cannotAnswer = false;
  bool silenced = false;
  bool isMuted = false;
  bool isOnHold = false;
  bool isSpeakerOn = false;
  bool isOutgoing = false;
  std::optional<QString> fromHeading;
  qint64 durationSeconds = 0;
  int networkQualityBars = 0;  // 0 (offline) to 3 (good)
  int micLevel = 0;            // percent
  std::optional<QString> waitingCallerName;
  std::optional<QString> waitingCallerNumber;

  bool operator==(const CallBubbleSnapshot&) const = default;

  // What there is to show when there is no call; also the bubble's state before the first push.
  static const CallBubbleSnapshot& hidden();

  bool hasWaitingCaller() const { return waitingCallerName && !waitingCallerName->trimmed().isEmpty(); }

  QVariantMap toJson() const;
  // The map form as compact JSON text, fields in their fixed order: how the main window notices a change.
  QString toJsonText() const;
  // Reads the map form. A value of the wrong kind (a number under a text key, a text under a number key, a
  // number that is not finite) makes the read fail with a message naming the key.
  static CallBubbleSnapshot fromJson(const QVariantMap& map);
};

}  // namespace tolvane

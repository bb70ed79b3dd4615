#pragma once

// What the chat alert rules need from outside messaging. The notifications area owns the tray and
// registers its canceller in the Registry; without one nothing is removed.

#include <QtGlobal>

namespace tolvane {

// The one chat sound. A new sound cuts the one playing. Failures are reported by throwing.
class ChatSoundPlayer {
 public:
  virtual ~ChatSoundPlayer() = default;
  virtual void playChatSound() = 0;
};

// Removes one notification, by id, from the tray of rich local notifications. Throws when the
// notification service is not available.
class TrayNotificationCanceller {
 public:
  virtual ~TrayNotificationCanceller() = default;
  virtual void cancel(qint64 notificationId) = 0;
};

}  // namespace tolvane

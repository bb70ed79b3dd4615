#pragma once

// The rich local-notification facility (channels, action buttons, the action that launched the process).
// The program's composition fills it. The desktop has none: its filling completes everything at once without
// effect, and every alert the user sees is an operating-system toast.

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tolvane {

enum class ChannelImportance { Low, Max };

struct NotificationChannel {
  QString key;
  QString name;
  QString description;
  ChannelImportance importance;
  bool playsSound;         // the channel's sound (or the platform ringtone) is played
  bool platformRingtone;   // the sound is the platform's default ringtone
  bool onlyAlertOnce;
  bool locked;
  bool vibration;
};

// The four channels, in the order they are declared.
const std::vector<NotificationChannel>& notificationChannels();

// What the facility reports when the user presses a notification or one of its buttons.
struct NotificationAction {
  std::optional<qint64> id;
  QString title;
  QString body;
  Json payload = Json::object();  // texts
  QString buttonKey;              // empty for a press on the notification itself
};

class LocalNotificationFacility {
 public:
  virtual ~LocalNotificationFacility() = default;
  static LocalNotificationFacility& current();

  virtual QCoro::Task<> declareChannels(std::vector<NotificationChannel> channels) = 0;
  virtual void setActionHandler(std::function<void(NotificationAction)> handler) = 0;
  // The action that launched the process, taken off the facility's queue when `remove` is set.
  virtual QCoro::Task<std::optional<NotificationAction>> initialAction(bool remove) = 0;
  virtual QCoro::Task<> cancel(qint64 id) = 0;
};

}  // namespace tolvane

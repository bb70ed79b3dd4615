/*
 * Supplies the fixed list of notification channels and the lookup of the facility they are meant
 * for. The list is plain data, while the facility comes from the registry, which the program's
 * composition fills.
 */
#include "services/notifications/local_notifications.h"

#include "core/registry.h"

namespace tolvane {

const std::vector<NotificationChannel>& notificationChannels() {
  // Built once, on first use, and shared by reference afterwards. The five flags follow the field
  // order playsSound, platformRingtone, onlyAlertOnce, locked, vibration: the last channel's
  // false, false, true, false, false means silent, alerting once, not locked and without
  // vibration.
  static const std::vector<NotificationChannel> channels = {
      {QStringLiteral("alerts"), QStringLiteral("Alerts"),
       QStringLiteral("This channel will show all app notifications, such as messages, sms, voicemails, etc."),
       ChannelImportance::Max, true, false, true, false, true},
      {QStringLiteral("call_channel_incoming_v3"), QStringLiteral("Calls"),
       QStringLiteral("Incoming calls (ringtone is played by the app, not this notification)."), ChannelImportance::Max,
       false, false, false, true, true},
      {QStringLiteral("call_channel_incoming_audible_v2"), QStringLiteral("Calls (incoming)"),
       QStringLiteral("Incoming calls when the app is closed — uses your default phone ringtone."),
       ChannelImportance::Max, true, true, false, true, true},
      {QStringLiteral("call_channel_secondary"), QStringLiteral("Other line"),
       QStringLiteral("Quiet notification for incoming calls on another account during an active call."),
       ChannelImportance::Low, false, false, true, false, false},
  };
  return channels;
}

LocalNotificationFacility& LocalNotificationFacility::current() {
  return Registry::instance().service<LocalNotificationFacility>();
}

}  // namespace tolvane

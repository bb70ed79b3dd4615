#pragma once

// What the start-up, the splash and the sign-in screens call in the subsystems that later issues build:
// the window and tray, notifications, the SIP engine and call manager, the call bubble, the contact
// directory, the calendar reminders and the shell. Every operation here is inert (completes at once and
// changes nothing) until its subsystem overrides it; the owners replace this object in the registry. The
// notification operations already go to the notification front (services/notifications), the SIP call log and
// registration to the telephony engine. Calls the application core already routes through its own seams
// (services/session_neighbours.h) go there.

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <optional>

namespace tolvane {

class NeighbourServices : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  static NeighbourServices& current();

  // Start-up (in the order the entry point calls them).
  virtual QCoro::Task<> initializeWindowService() { co_return; }
  virtual QCoro::Task<> initializeSystemNotifications();
  // NetworkQualityService.start, its bars and text shown through the shell's observables.
  virtual void startNetworkQuality();
  // AudioDeviceService.ensureInitialized, not awaited.
  virtual void startAudioDevices();
  // SipCallFileLogger.start, not awaited.
  virtual void startSipCallLog();
  // The hook that quitting awaits first (it hangs up the current call).
  virtual void setBeforeQuitHook(std::function<QCoro::Task<>()> hook) { beforeQuit_ = std::move(hook); }
  virtual void startCallBubbleCoordinator() {}
  // Firebase, the local notification channels, their listeners and push messaging, in that order.
  virtual QCoro::Task<> initNotifications();
  virtual void showAndFocusWindow() {}
  // The last step of start-up: the window forward, unless the user has closed it to the tray meanwhile.
  virtual void revealWindowAfterStartUp() {}

  // Calls.
  virtual bool incomingCallRinging() const { return false; }
  virtual bool awaitingSipForIncoming() const { return false; }
  virtual std::optional<qint64> incomingCallAccountId() const { return std::nullopt; }
  virtual QCoro::Task<> hangup() { co_return; }
  virtual QCoro::Task<> silenceIncomingRingtone() { co_return; }
  // The call manager's release (through the core's SipLaneControl seam).
  virtual QCoro::Task<> releaseCallsForLogout(std::optional<qint64> accountUserId);
  // SipService.ensureRegistered, not awaited (the splash goes on at once).
  virtual void ensureSipRegistered(std::optional<qint64> preferAccountUserId, bool preferOnly);

  // Notifications that launched the application.
  virtual QCoro::Task<> warmSipForInitialIncomingCallAction();
  virtual QCoro::Task<> handleInitialNotificationAction();
  virtual QCoro::Task<> flushPendingIncomingCallRouteOpen();

  // Contacts, calendar, shell.
  // The contact directory reloaded with forceRefresh, and the calendar reminders cleared (through the core's
  // ContactDirectory and CalendarReminders seams).
  virtual QCoro::Task<> reloadContactDirectory();
  virtual void clearCalendarReminders();
  // The shell's own controller (not inert: the shell lives in this layer; defined beside it, in screens/nav).
  virtual bool shellControllerRegistered() const;
  virtual QCoro::Task<> reloadShellForActiveAccount();
  virtual void removeShellController();

  const std::function<QCoro::Task<>()>& beforeQuitHook() const { return beforeQuit_; }

 private:
  std::function<QCoro::Task<>()> beforeQuit_;
};

}  // namespace tolvane

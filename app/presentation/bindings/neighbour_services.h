#pragma once

// What the start-up, the splash and the sign-in screens call in the subsystems around them: the window,
// notifications, the SIP engine and call manager, the contact directory, the calendar reminders and the
// shell. The program installs its implementation (presentation/program); the screens' tests install theirs.
// Calls the application core already routes through its own seams (services/session_neighbours.h) go there.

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

  // Start-up (in the order the entry point calls them). The window service and the call bubble's
  // coordinator are started by the program's composition, before the start-up runs.
  virtual QCoro::Task<> initializeSystemNotifications() = 0;
  // NetworkQualityService.start, its bars and text shown through the shell's observables.
  virtual void startNetworkQuality() = 0;
  // AudioDeviceService.ensureInitialized, not awaited.
  virtual void startAudioDevices() = 0;
  // SipCallFileLogger.start, not awaited.
  virtual void startSipCallLog() = 0;
  // The hook that quitting awaits first (it hangs up the current call).
  virtual void setBeforeQuitHook(std::function<QCoro::Task<>()> hook) = 0;
  // Firebase, the local notification channels, their listeners and push messaging, in that order.
  virtual QCoro::Task<> initNotifications() = 0;
  // The last step of start-up: the window forward, unless the user has closed it to the tray meanwhile.
  virtual void revealWindowAfterStartUp() = 0;

  // Calls.
  virtual bool incomingCallRinging() const = 0;
  virtual bool awaitingSipForIncoming() const = 0;
  virtual std::optional<qint64> incomingCallAccountId() const = 0;
  virtual QCoro::Task<> hangup() = 0;
  virtual QCoro::Task<> silenceIncomingRingtone() = 0;
  // The call manager's release (through the core's SipLaneControl seam).
  virtual QCoro::Task<> releaseCallsForLogout(std::optional<qint64> accountUserId) = 0;
  // SipService.ensureRegistered, not awaited (the splash goes on at once).
  virtual void ensureSipRegistered(std::optional<qint64> preferAccountUserId, bool preferOnly) = 0;

  // Notifications that launched the application.
  virtual QCoro::Task<> warmSipForInitialIncomingCallAction() = 0;
  virtual QCoro::Task<> handleInitialNotificationAction() = 0;
  virtual QCoro::Task<> flushPendingIncomingCallRouteOpen() = 0;

  // Contacts, calendar, shell.
  // The contact directory reloaded with forceRefresh, and the calendar reminders cleared (through the core's
  // ContactDirectory and CalendarReminders seams).
  virtual QCoro::Task<> reloadContactDirectory() = 0;
  virtual void clearCalendarReminders() = 0;
  // The shell's own controller.
  virtual bool shellControllerRegistered() const = 0;
  virtual QCoro::Task<> reloadShellForActiveAccount() = 0;
  virtual void removeShellController() = 0;
};

}  // namespace tolvane

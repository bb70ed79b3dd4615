#pragma once

// The start-up's neighbours as the program has them: the services below the screens that the start-up
// starts, the notifications that launched the application, the contact directory, the reminders and the
// shell's controller; then the ringing call that the volume keys and Escape silence, the hang-up that
// quitting runs first (handed to the window, which runs it before it closes) and the window in front.

#include <functional>

#include "presentation/bindings/neighbour_services.h"
#include "presentation/screens/nav/nav_notification_shell.h"

namespace tolvane {

class CallManager;
class DesktopWindowService;

// Everything but the call engine and the window. The screens' tests build on it with their own call and
// window stand-ins.
class ServiceNeighbourSteps : public NeighbourServices {
 public:
  explicit ServiceNeighbourSteps(QObject* parent = nullptr) : NeighbourServices(parent) {}

  QCoro::Task<> initializeSystemNotifications() override;
  void startNetworkQuality() override;
  void startAudioDevices() override;
  void startSipCallLog() override;
  QCoro::Task<> initNotifications() override;

  QCoro::Task<> releaseCallsForLogout(std::optional<qint64> accountUserId) override;
  void ensureSipRegistered(std::optional<qint64> preferAccountUserId, bool preferOnly) override;

  QCoro::Task<> warmSipForInitialIncomingCallAction() override;
  QCoro::Task<> handleInitialNotificationAction() override;
  QCoro::Task<> flushPendingIncomingCallRouteOpen() override;

  QCoro::Task<> reloadContactDirectory() override;
  void clearCalendarReminders() override;
  bool shellControllerRegistered() const override;
  QCoro::Task<> reloadShellForActiveAccount() override;
  void removeShellController() override;

 private:
  NavNotificationShell shell_;
};

class ProgramNeighbourServices final : public ServiceNeighbourSteps {
  Q_OBJECT
 public:
  ProgramNeighbourServices(CallManager& calls, DesktopWindowService& window, QObject* parent = nullptr);

  void setBeforeQuitHook(std::function<QCoro::Task<>()> hook) override;
  void revealWindowAfterStartUp() override;

  bool incomingCallRinging() const override;
  bool awaitingSipForIncoming() const override;
  std::optional<qint64> incomingCallAccountId() const override;
  QCoro::Task<> hangup() override;
  QCoro::Task<> silenceIncomingRingtone() override;

 private:
  CallManager& calls_;
  DesktopWindowService& window_;
};

}  // namespace tolvane

/*
 * Carries out the steps that start-up, logout and the shell ask of other services, mostly by
 * forwarding each to the service or seam that does the work. Steps that return a task wait for
 * that work, while the void ones that start something return before it has finished. Seams are
 * looked up through `current()` at each call, so a step reaches whatever fills them then. The
 * second class adds the steps that need the call manager and the desktop window.
 */
#include "presentation/program/program_neighbour_services.h"

#include "presentation/bindings/shell_neighbours.h"
#include "presentation/desktop/desktop_window_service.h"
#include "services/notifications/awesome_notifications_controller.h"
#include "services/notifications/system_notification_service.h"
#include "services/session_neighbours.h"
#include "services/sip/audio_device_service.h"
#include "services/sip/call_manager.h"
#include "services/sip/network_quality_service.h"
#include "services/sip/sip_call_file_logger.h"
#include "services/sip/sip_service.h"

namespace tolvane {

// The initialisation is synchronous; `co_return` only makes the function a coroutine, so callers
// can await it like the other steps.
QCoro::Task<> ServiceNeighbourSteps::initializeSystemNotifications() {
  SystemNotificationService::instance().initialize();
  co_return;
}

// Copies the service's bars and quality text into the shell's observables, so the shell follows
// them without knowing the service. Each call adds another pair of connections, so once is enough.
void ServiceNeighbourSteps::startNetworkQuality() {
  NetworkQualityService& quality = NetworkQualityService::instance();
  const auto mirror = [&quality] {
    ShellNeighbours& shell = ShellNeighbours::current();
    shell.networkBars.set(quality.bars.value());
    shell.networkQualityText.set(quality.qualityText.value());
  };
  // The service is both sender and context object, so the connections, and the reference the
  // lambda holds, end with it. A change to either value copies both.
  connect(&quality.bars, &ObservableBase::changed, &quality, mirror);
  connect(&quality.qualityText, &ObservableBase::changed, &quality, mirror);
  // Copies the present values before starting, as the signals only tell of later changes.
  mirror();
  quality.start();
}

// The result is held in a named local and dropped, so start-up does not wait for the audio
// devices.
void ServiceNeighbourSteps::startAudioDevices() {
  [[maybe_unused]] auto starting = AudioDeviceService::instance().ensureInitialized();
}

void ServiceNeighbourSteps::startSipCallLog() { [[maybe_unused]] auto starting = SipCallFileLogger::instance().start(); }

QCoro::Task<> ServiceNeighbourSteps::initNotifications() {
  // Firebase has no desktop SDK here: its initialisation is the host bridge's and does nothing.
  AwesomeNotificationsController& front = AwesomeNotificationsController::instance();
  // Awaited before the listeners and FCM are set up, so these two start only when the local
  // notifications are ready.
  co_await front.initializeLocalNotifications();
  front.initializeListeners();
  front.initializeFcm();
}

QCoro::Task<> ServiceNeighbourSteps::releaseCallsForLogout(std::optional<qint64> accountUserId) {
  co_await SipLaneControl::current().releaseForLogout(accountUserId);
}

// Returns without waiting for the registration; a caller that needs its outcome cannot get it
// here.
void ServiceNeighbourSteps::ensureSipRegistered(std::optional<qint64> preferAccountUserId, bool preferOnly) {
  [[maybe_unused]] auto registering = SipService::instance().ensureRegistered(false, preferAccountUserId, preferOnly);
}

QCoro::Task<> ServiceNeighbourSteps::warmSipForInitialIncomingCallAction() {
  co_await AwesomeNotificationsController::instance().warmSipForInitialIncomingCallAction();
}

QCoro::Task<> ServiceNeighbourSteps::handleInitialNotificationAction() {
  co_await AwesomeNotificationsController::instance().handleInitialNotificationAction();
}

QCoro::Task<> ServiceNeighbourSteps::flushPendingIncomingCallRouteOpen() {
  co_await AwesomeNotificationsController::instance().flushPendingIncomingCallRouteOpen();
}

QCoro::Task<> ServiceNeighbourSteps::reloadContactDirectory() {
  // Passes true, unlike home's neighbour, which calls the service with no argument for an ordinary
  // load.
  co_await ContactDirectory::current().ensureDirectoryLoaded(true);
}

void ServiceNeighbourSteps::clearCalendarReminders() { CalendarReminders::current().clear(); }

bool ServiceNeighbourSteps::shellControllerRegistered() const { return shell_.isRegistered(); }

QCoro::Task<> ServiceNeighbourSteps::reloadShellForActiveAccount() { co_await shell_.reloadForActiveAccount(); }

void ServiceNeighbourSteps::removeShellController() { shell_.removeController(); }

// `window` has to be the one `installDesktop` set up, since the quit hook set below must land on
// the window that really quits.
ProgramNeighbourServices::ProgramNeighbourServices(CallManager& calls, DesktopWindowService& window, QObject* parent)
    : ServiceNeighbourSteps(parent), calls_(calls), window_(window) {}

// The window runs the quit steps with the start-up's hook alone. The registrations are left to lapse at the
// registrar: an un-REGISTER would also end the device's push registration, which outlives a quit.
void ProgramNeighbourServices::setBeforeQuitHook(std::function<QCoro::Task<>()> hook) {
  // Assigns rather than chains: the hang-up that `installDesktop` put there is gone, so the new
  // hook must end the current call itself. `onBeforeExit` is untouched.
  window_.onBeforeQuit = std::move(hook);
}

void ProgramNeighbourServices::revealWindowAfterStartUp() { window_.revealAfterStartUp(); }

bool ProgramNeighbourServices::incomingCallRinging() const { return calls_.hasIncomingCall(); }

bool ProgramNeighbourServices::awaitingSipForIncoming() const { return calls_.awaitingSipForIncoming(); }

std::optional<qint64> ProgramNeighbourServices::incomingCallAccountId() const { return calls_.incomingAccountUserId(); }

QCoro::Task<> ProgramNeighbourServices::hangup() { co_await calls_.hangup(); }

QCoro::Task<> ProgramNeighbourServices::silenceIncomingRingtone() { co_await calls_.silenceIncomingRingtone(); }

}  // namespace tolvane

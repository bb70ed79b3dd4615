#include "presentation/bindings/neighbour_services.h"

#include "core/registry.h"
#include "presentation/bindings/shell_neighbours.h"
#include "services/notifications/awesome_notifications_controller.h"
#include "services/notifications/system_notification_service.h"
#include "services/session_neighbours.h"
#include "services/sip/audio_device_service.h"
#include "services/sip/network_quality_service.h"
#include "services/sip/sip_call_file_logger.h"
#include "services/sip/sip_service.h"

namespace tolvane {

NeighbourServices& NeighbourServices::current() {
  return Registry::instance().service<NeighbourServices>();
}

QCoro::Task<> NeighbourServices::releaseCallsForLogout(std::optional<qint64> accountUserId) {
  co_await SipLaneControl::current().releaseForLogout(accountUserId);
}

void NeighbourServices::startAudioDevices() {
  [[maybe_unused]] auto starting = AudioDeviceService::instance().ensureInitialized();
}

void NeighbourServices::startNetworkQuality() {
  NetworkQualityService& quality = NetworkQualityService::instance();
  const auto mirror = [&quality] {
    ShellNeighbours& shell = ShellNeighbours::current();
    shell.networkBars.set(quality.bars.value());
    shell.networkQualityText.set(quality.qualityText.value());
  };
  connect(&quality.bars, &ObservableBase::changed, &quality, mirror);
  connect(&quality.qualityText, &ObservableBase::changed, &quality, mirror);
  mirror();
  quality.start();
}

void NeighbourServices::startSipCallLog() { [[maybe_unused]] auto starting = SipCallFileLogger::instance().start(); }

void NeighbourServices::ensureSipRegistered(std::optional<qint64> preferAccountUserId, bool preferOnly) {
  [[maybe_unused]] auto registering = SipService::instance().ensureRegistered(false, preferAccountUserId, preferOnly);
}

QCoro::Task<> NeighbourServices::reloadContactDirectory() {
  co_await ContactDirectory::current().ensureDirectoryLoaded(true);
}

void NeighbourServices::clearCalendarReminders() { CalendarReminders::current().clear(); }

QCoro::Task<> NeighbourServices::initializeSystemNotifications() {
  SystemNotificationService::instance().initialize();
  co_return;
}

QCoro::Task<> NeighbourServices::initNotifications() {
  // Firebase has no desktop SDK here: its initialisation is the host bridge's and does nothing.
  AwesomeNotificationsController& front = AwesomeNotificationsController::instance();
  co_await front.initializeLocalNotifications();
  front.initializeListeners();
  front.initializeFcm();
}

QCoro::Task<> NeighbourServices::warmSipForInitialIncomingCallAction() {
  co_await AwesomeNotificationsController::instance().warmSipForInitialIncomingCallAction();
}

QCoro::Task<> NeighbourServices::handleInitialNotificationAction() {
  co_await AwesomeNotificationsController::instance().handleInitialNotificationAction();
}

QCoro::Task<> NeighbourServices::flushPendingIncomingCallRouteOpen() {
  co_await AwesomeNotificationsController::instance().flushPendingIncomingCallRouteOpen();
}

}  // namespace tolvane

#include "services/sip/call_notification_port.h"

#include "core/registry.h"
#include "services/notifications/awesome_notifications_controller.h"
#include "services/notifications/notification_ports.h"
#include "services/notifications/system_notification_service.h"
#include "services/sip/call_manager.h"
#include "services/sip/incoming_call_alerts.h"
#include "services/sip/incoming_call_caller_cache.h"
#include "services/sip/missed_call_suppressor.h"

namespace tolvane {
namespace {

class CallManagerNotificationCalls final : public NotificationCalls {
 public:
  CallManagerNotificationCalls(CallManager& calls, std::function<QCoro::Task<>()> syncCallBubble)
      : calls_(calls), syncCallBubble_(std::move(syncCallBubble)) {}

  bool incomingCallRinging() const override { return calls_.hasIncomingCall.value(); }
  void dismissIncomingCallBanner(qint64 notificationId) override { calls_.dismissIncomingCallBanner(notificationId); }
  QCoro::Task<> saveIncomingCaller(std::optional<QString> callId, std::optional<QString> name,
                                   std::optional<QString> number) override {
    IncomingCallCallerCache::save(callId, name, number);
    co_return;
  }
  QCoro::Task<> syncCallBubble() override {
    if (syncCallBubble_) co_await syncCallBubble_();
  }
  void stopRingtone() override { [[maybe_unused]] auto stopping = calls_.stopRingtone(); }
  QCoro::Task<> ensureIncomingRingtoneForRingingScreen() override {
    calls_.ensureIncomingRingtoneForRingingScreen();
    co_return;
  }
  QCoro::Task<> markIncomingCallHandledByUser(std::optional<QString> callId, std::optional<qint64> accountUserId,
                                              std::optional<QString> caller) override {
    calls_.markIncomingCallHandledByUser(accountUserId, callId, caller);
    co_return;
  }
  QCoro::Task<> rejectQuietIncomingNotification(qint64 accountUserId, std::optional<QString> callId,
                                                std::optional<QString> caller, bool callWaiting) override {
    return calls_.rejectQuietIncomingNotification(accountUserId, std::move(callId), std::move(caller), callWaiting);
  }
  QCoro::Task<> seedIncomingFromNotification(NotificationData payload) override {
    return calls_.seedIncomingFromNotification(std::move(payload));
  }
  QCoro::Task<> warmSipForIncomingNotification(std::optional<qint64> accountUserId) override {
    return calls_.warmSipForIncomingNotification(accountUserId);
  }
  QCoro::Task<> handleIncomingCallPushWhileAppOpen(NotificationData payload) override {
    return calls_.handleIncomingCallPushWhileAppOpen(std::move(payload));
  }
  void markPendingIncomingCallRouteOpen() override { calls_.markPendingIncomingCallRouteOpen(); }
  bool takePendingIncomingCallRouteOpen() override { return calls_.takePendingIncomingCallRouteOpen(); }
  // The incoming-call and call-ended notifications this clears are a mobile notification package's; the
  // desktop raises none of them, so there is nothing to clear.
  QCoro::Task<> clearIncomingAndCallEnded(std::optional<qint64>, std::optional<QString>, QList<qint64>) override {
    co_return;
  }
  QCoro::Task<bool> isLocallyAnsweredCall(NotificationData payload) override {
    co_return calls_.isLocallyAnsweredCall(payload);
  }
  QCoro::Task<> handleCallAnsweredElsewhere(NotificationData payload) override {
    return calls_.handleCallAnsweredElsewhere(std::move(payload));
  }
  QCoro::Task<> dismissIncomingRingingFromRemote(NotificationData payload, QString reason) override {
    // The push pipeline names no reason for a plain call-ended push.
    if (reason.isEmpty()) reason = QStringLiteral("remote");
    return calls_.dismissIncomingRingingFromRemote(std::move(payload), std::move(reason));
  }
  QCoro::Task<bool> shouldSuppressMissedCall(NotificationData payload) override {
    co_return MissedCallNotificationSuppressor::shouldSuppress(payload);
  }
  QCoro::Task<> markMissedCallHandled(std::optional<qint64> accountUserId, std::optional<QString> callId,
                                      std::optional<QString> caller) override {
    MissedCallNotificationSuppressor::markHandled(accountUserId, callId, caller);
    co_return;
  }

 private:
  CallManager& calls_;
  std::function<QCoro::Task<>()> syncCallBubble_;
};

// The notification front as the call manager's alerts.
class FrontIncomingCallAlerts final : public IncomingCallAlerts {
 public:
  QCoro::Task<> showIncomingCallAlert(NotificationData payload, bool quiet) override {
    return front().showIncomingCallAlert(std::move(payload), quiet);
  }
  void forgetIncomingAlert() override { front().forgetIncomingAlert(); }
  void closeIncomingCallAlert() override { SystemNotificationService::instance().closeIncomingCallNotification(); }
  QCoro::Task<> showQuietIncomingAlert(NotificationData payload) override {
    return front().showSecondaryLineIncomingAlert(std::move(payload));
  }
  void cancelCallWaitingIncomingAlert(qint64 accountUserId) override {
    front().cancelCallWaitingIncomingAlert(accountUserId);
  }
  void cancelSecondaryLineIncomingAlert(qint64 accountUserId) override {
    front().cancelSecondaryLineIncomingAlert(AwesomeNotificationsController::kSecondaryLineBase + accountUserId);
  }
  void cancelNotification(qint64 notificationId) override { front().cancelSecondaryLineIncomingAlert(notificationId); }

 private:
  static AwesomeNotificationsController& front() { return AwesomeNotificationsController::instance(); }
};

}  // namespace

void installCallNotifications(CallManager& calls, std::function<QCoro::Task<>()> syncCallBubble) {
  Registry& registry = Registry::instance();
  registry.put<NotificationCalls>(new CallManagerNotificationCalls(calls, std::move(syncCallBubble)), {},
                                  RegistryScope::Process);
  registry.put<IncomingCallAlerts>(new FrontIncomingCallAlerts, {}, RegistryScope::Process);
}

}  // namespace tolvane

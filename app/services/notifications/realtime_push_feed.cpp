/*
 * Feeds incoming call records from the realtime socket into the push pipeline and routes the
 * socket's own toasts through the notification front. installNotifications registers the alerts
 * adapter and then attaches the listener. A record that arrives while system alerts are wanted is
 * converted by messageForCallRecord and handed on for display.
 */
#include "services/notifications/realtime_push_feed.h"

#include "core/registry.h"
#include "models/cdr_model.h"
#include "services/notifications/awesome_notifications_controller.h"
#include "services/notifications/notification_ports.h"
#include "services/socket_event_ports.h"
#include "services/socket_manager.h"

namespace tolvane {

namespace {

// The realtime socket's toasts go through the notification front.
class FrontDesktopAlerts final : public DesktopAlerts {
 public:
  bool shouldShowSystemAlert() override { return NotificationWindow::current().shouldShowSystemAlert(); }
  QCoro::Task<> showGeneralAlert(NotificationData alert) override {
    co_await AwesomeNotificationsController::instance().showGeneralAlert(std::move(alert));
  }
};

}  // namespace

namespace realtime_push_feed {

namespace {
// Only the address matters: it serves as the listener's key, so the value is never read.
const char kListenerKey = 0;
}  // namespace

void attach(SocketManager& socket) {
  socket.addCdrIncomingListener(&kListenerKey, [](qint64 accountId, const std::optional<CdrModel>& record) {
    if (!record || !NotificationWindow::current().shouldShowSystemAlert()) return;
    // The task starts here and is not awaited; it takes the message by value, so it keeps its own
    // copy after this callback returns.
    if (auto message = messageForCallRecord(accountId, *record)) push_messages::displayFromRemoteMessage(*message);
  });
}

std::optional<PushMessage> messageForCallRecord(qint64 accountId, const CdrModel& record) {
  if (!record.isIncoming()) return std::nullopt;
  const bool answered = record.isAnswered();
  PushMessage message;
  // A record with id 42 yields "cdr_42"; a record without an id leaves messageId unset.
  if (record.id) message.messageId = QStringLiteral("cdr_") + QString::number(*record.id);
  message.data = Json{{"type", answered ? "call_answered" : "missed_call"},
                      {"call_type", "Incoming"},
                      {"call_event", answered ? "answered" : "missed"},
                      {"dialstatus", answered ? "ANSWER" : "NOANSWER"},
                      {"account_user_id", std::to_string(accountId)}};
  const QString number = record.phoneNumber.value_or(QString()).trimmed();
  // A blank number leaves caller_num out instead of sending an empty text.
  if (!number.isEmpty()) message.data["caller_num"] = number.toStdString();
  return message;
}

}  // namespace realtime_push_feed

void installNotifications(SocketManager& socket) {
  Registry& registry = Registry::instance();
  // An implementation registered earlier is kept.
  if (!registry.isRegistered<DesktopAlerts>())
    registry.lazyPut<DesktopAlerts>([] { return new FrontDesktopAlerts; }, {}, RegistryScope::Process);
  realtime_push_feed::attach(socket);
}

}  // namespace tolvane

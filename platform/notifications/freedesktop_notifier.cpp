#include "platform/notifications/freedesktop_notifier.h"

#include <QCoro/QCoroDBusPendingReply>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

#include <stdexcept>

namespace tolvane::notifications {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

QDBusMessage call(const QString& method) { return QDBusMessage::createMethodCall(kService, kPath, kInterface, method); }

}  // namespace

FreedesktopNotifier::FreedesktopNotifier(const QDBusConnection& bus, QString appName, QObject* parent)
    : DesktopNotifier(parent), bus_(bus), appName_(std::move(appName)) {
  bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
               SLOT(onActionInvoked(uint, QString)));
  bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
               SLOT(onNotificationClosed(uint, uint)));
}

QCoro::Task<bool> FreedesktopNotifier::serverReadsMarkup() {
  if (markup_) co_return *markup_;
  const QPointer<FreedesktopNotifier> self(this);
  QDBusPendingReply<QStringList> reply = bus_.asyncCall(call(QStringLiteral("GetCapabilities")));
  co_await reply;
  // Without an answer the text is escaped all the same: shown escaped is better than read as markup.
  if (reply.isError() || !self) co_return true;
  markup_ = reply.value().contains(QStringLiteral("body-markup"));
  co_return *markup_;
}

QCoro::Task<> FreedesktopNotifier::show(QString key, QString title, QString body) {
  for (auto it = keys_.cbegin(); it != keys_.cend(); ++it)
    if (it.value() == key) co_return;
  const QPointer<FreedesktopNotifier> self(this);
  const bool markup = co_await serverReadsMarkup();
  if (!self) co_return;
  QDBusMessage message = call(QStringLiteral("Notify"));
  message << appName_ << uint(0) << QString() << title << (markup ? body.toHtmlEscaped() : body)
          << QStringList{kDefaultAction, QStringLiteral("Open")} << QVariantMap() << int(-1);
  QDBusPendingReply<uint> reply = bus_.asyncCall(message);
  co_await reply;
  if (reply.isError())
    throw std::runtime_error(("notification server refused the toast: " + reply.error().message()).toStdString());
  // The notifier may be gone by the time the server answers (the application quits).
  if (self) keys_.insert(reply.value(), key);
}

void FreedesktopNotifier::close(const QString& key) {
  for (auto it = keys_.cbegin(); it != keys_.cend(); ++it) {
    if (it.value() != key) continue;
    QDBusMessage message = call(QStringLiteral("CloseNotification"));
    message << it.key();
    bus_.asyncCall(message);
    return;
  }
}

void FreedesktopNotifier::onActionInvoked(uint id, const QString& action) {
  const auto it = keys_.constFind(id);
  if (it == keys_.cend() || action != kDefaultAction) return;
  Q_EMIT activated(it.value());
}

void FreedesktopNotifier::onNotificationClosed(uint id, uint /*reason*/) {
  const QString key = keys_.take(id);
  if (!key.isEmpty()) Q_EMIT closed(key);
}

}  // namespace tolvane::notifications

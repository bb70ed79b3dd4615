/*
 * Shows toasts through a notifier and runs the caller's action on a click. show files the action
 * in toasts_ under a key and passes the same key to the notifier, whose activated and closed
 * signals bring it back to find or drop the action. Entries also go when close is called, when
 * showing fails or when the action has finished.
 */
#include "services/notifications/system_notification_service.h"

#include "base/random.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "platform/notifications/freedesktop_notifier.h"

#include <QPointer>

#include <exception>

namespace tolvane {

SystemNotificationService& SystemNotificationService::instance() {
  return Registry::instance().service<SystemNotificationService>();
}

SystemNotificationService::SystemNotificationService() = default;

SystemNotificationService::SystemNotificationService(notifications::DesktopNotifier* notifier) : notifier_(notifier) {}

SystemNotificationService::~SystemNotificationService() = default;

void SystemNotificationService::initialize() {
  if (initialised_) return;
  initialised_ = true;
  // A notifier given to the constructor is kept; the platform one is created only when there is
  // none.
  if (!notifier_) notifier_ = std::make_unique<notifications::FreedesktopNotifier>();
  connect(notifier_.get(), &notifications::DesktopNotifier::activated, this, &SystemNotificationService::onActivated);
  connect(notifier_.get(), &notifications::DesktopNotifier::closed, this,
          [this](const QString& key) { toasts_.remove(key); });
}

namespace {

// Id 7 becomes "id-7", a form that cannot coincide with the random UUID keys of toasts without an
// id.
QString keyOfId(qint64 id) { return QStringLiteral("id-") + QString::number(id); }

}  // namespace

void SystemNotificationService::close(qint64 id) {
  if (!notifier_) return;
  const QString key = keyOfId(id);
  toasts_.remove(key);
  notifier_->close(key);
}

QCoro::Task<> SystemNotificationService::show(QString title, QString body, ClickAction onClick,
                                              std::optional<qint64> id) {
  initialize();
  // A newer message of the same conversation takes the place of the toast it left.
  if (id) close(*id);
  const QString key = id ? keyOfId(*id) : base::randomUuidText();
  // Stored before the wait, so a click that arrives before show resumes already finds its action.
  toasts_.insert(key, std::move(onClick));
  // The service may be destroyed while the notifier is awaited, so toasts_ is touched afterwards
  // only if this pointer still holds.
  const QPointer<SystemNotificationService> self(this);
  try {
    co_await notifier_->show(key, title, body);
  } catch (...) {
    if (self) toasts_.remove(key);
    throw;
  }
}

void SystemNotificationService::onActivated(const QString& key) {
  const auto it = toasts_.constFind(key);
  if (it == toasts_.cend()) return;
  runClick(key, it.value());
}

// Both parameters are taken by value: a closed signal during the wait may remove the entry from
// toasts_, and the running action must outlive it.
QCoro::Task<> SystemNotificationService::runClick(QString key, ClickAction action) {
  const QPointer<SystemNotificationService> self(this);
  try {
    if (action) co_await action();
  } catch (const std::exception& e) {
    logWarning(QStringLiteral("[SystemNotificationService] onClick failed: ") + QString::fromUtf8(e.what()));
  } catch (...) {
    // onActivated does not await this task, so a failure that is not logged here would go
    // unnoticed.
    logWarning(QStringLiteral("[SystemNotificationService] onClick failed: unknown error"));
  }
  if (self) toasts_.remove(key);
}

}  // namespace tolvane

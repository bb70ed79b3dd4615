// The lane's subscription to its account's own dialogs and the list of calls on the account's other devices.

#include "core/utils/app_logger.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_call_file_logger.h"
#include "varrow/message/incoming_message.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTimer>

#include <algorithm>

namespace tolvane {
namespace {

constexpr qint64 kResubscribeFirstMs = 2000;
constexpr qint64 kResubscribeMaxMs = 30000;
// RFC 6665 Timer N: a subscription taken without its first NOTIFY in this time has failed.
constexpr qint64 kFirstNotifyLimitMs = 32000;

bool idBegins(const LaneCallPtr& call, const QString& dialogCallId) {
  return call && call->id().startsWith(dialogCallId);
}

}  // namespace

void SipAccountLane::pullLog(const QString& text) const {
  log(QStringLiteral("  [pull] ") + text);
  SipCallFileLogger::instance().log(QStringLiteral("account=%1 event=dialog_sub %2").arg(accountUserId_).arg(text));
}

void SipAccountLane::startDialogSubscription() {
  if (!transportUri_) return;
  stopDialogSubscription();
  const quint64 generation = ++dialogSubscription_;
  dialogNotified_ = false;
  const QString target = *transportUri_;
  // The handlers may end the subscription they belong to: what they drop goes after they return.
  DialogSubscriptionEvents events{
      .accepted =
          [this, generation] {
            if (generation != dialogSubscription_) return;
            dialogResubscribeAttempts_ = 0;
            pullLog(QStringLiteral("accepted"));
            if (!dialogNotified_)
              dialogFirstNotifyTimer_.start(kFirstNotifyLimitMs, [this] {
                pullLog(QStringLiteral("no NOTIFY within %1 ms").arg(kFirstNotifyLimitMs));
                dropDialogSubscription();
                pullableCalls.set({});
                scheduleDialogResubscribe();
              });
          },
      .notified =
          [this, generation] {
            if (generation != dialogSubscription_) return;
            dialogNotified_ = true;
            dialogFirstNotifyTimer_.stop();
          },
      .terminated =
          [this, generation](int code, const QString& reason) {
            if (generation != dialogSubscription_) return;
            pullLog(QStringLiteral("terminated code=%1 reason=%2").arg(code).arg(reason));
            dropDialogSubscription();
            scheduleDialogResubscribe();
          }};
  try {
    dialogSubscriber_ = helper_->subscribeDialogs(target.toStdString(), std::move(events));
    pullLog(QStringLiteral("subscribe sent target=") + target);
  } catch (const std::exception& e) {
    pullLog(QStringLiteral("subscribe threw: ") + QString::fromUtf8(e.what()));
    scheduleDialogResubscribe();
  }
}

void SipAccountLane::dropDialogSubscription() {
  ++dialogSubscription_;
  dialogFirstNotifyTimer_.stop();
  std::unique_ptr<LaneDialogSubscription> doomed = std::move(dialogSubscriber_);
  if (!doomed) return;
  doomed->terminate();
  // Deleted once the event that may be running inside it has returned.
  QTimer::singleShot(0, [gone = std::shared_ptr<LaneDialogSubscription>(std::move(doomed))] {});
}

void SipAccountLane::stopDialogSubscription() {
  dialogResubscribeTimer_.stop();
  dropDialogSubscription();
  pullableCalls.set({});
}

void SipAccountLane::scheduleDialogResubscribe() {
  if (disposed_) return;
  const int n = dialogResubscribeAttempts_++;
  const qint64 delayMs = std::min(kResubscribeFirstMs << std::min(n, 4), kResubscribeMaxMs);
  pullLog(QStringLiteral("resubscribe in %1 ms").arg(delayMs));
  dialogResubscribeTimer_.start(delayMs, [this] {
    if (disposed_ || registrationStatus.value() != RegistrationStatus::Registered) return;
    startDialogSubscription();
  });
}

void SipAccountLane::onNewNotify(const varrow::Notify& notify) {
  debug(QStringLiteral("  New SIP NOTIFY received"));
  if (!notify.request) return;
  handleDialogNotify(QString::fromStdString(notify.request->body));
}

void SipAccountLane::handleDialogNotify(const QString& body) {
  if (body.isEmpty() || !body.contains(QLatin1String("dialog-info"))) return;
  if (dialogSubscriber_) {
    dialogNotified_ = true;
    dialogFirstNotifyTimer_.stop();
  }
  static const QRegularExpression space(QStringLiteral("\\s+"));
  pullLog(QStringLiteral("notify body=") + QString(body).replace(space, QStringLiteral(" ")));
  const QString ownUser = transportAuthUser_.value_or(QString()).toUpper();
  const PullableCallsTracker::Tests tests{
      .isOwnCall =
          [this](const QString& callId) {
            // Every call of this device counts, not only those the screens follow: one held for a merge
            // or left by a failed one is still ours, and pulling it loops back to us.
            return idBegins(currentCall, callId) || idBegins(activeCallOverride, callId) ||
                   idBegins(secondaryInviteCall, callId) || helper_->holdsDialog(callId);
          },
      .isOwnIdentity = [ownUser](const QString& number) { return !ownUser.isEmpty() && number.toUpper() == ownUser; }};
  pullableCalls.set(pullTracker_.update(body, tests));
  QStringList listed;
  for (const RemoteDeviceCall& call : pullableCalls.value()) listed << call.id + QLatin1Char(':') + call.label;
  pullLog(QStringLiteral("pullable=") + listed.join(QStringLiteral(", ")));
}

}  // namespace tolvane

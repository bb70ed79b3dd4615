/*
 * Keeps one dialog subscription going and turns its NOTIFY bodies into the list of calls that can
 * be pulled from other devices. start replaces the running subscription; when that one ends or its
 * first NOTIFY stays out, its handlers go through drop to scheduleResubscribe, whose timer calls
 * start again. subscription_ is the generation number these paths share: start and drop both
 * advance it, so a handler of an earlier subscription finds a mismatch and does nothing.
 */
#include "services/sip/lane_dialog_watch.h"

#include "core/locales/translate.h"
#include "services/sip/lane_registration.h"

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

// A prefix is enough: a call with the id "abc1xyz" matches the dialog id "abc1". A null call
// matches nothing.
bool idBegins(const LaneCallPtr& call, const QString& dialogCallId) {
  return call && call->id().startsWith(dialogCallId);
}

}  // namespace

LaneDialogWatch::LaneDialogWatch(const LaneCallLegs& legs, LaneAgent& agent, const LaneRegistration& registration,
                                 Observable<QList<RemoteDeviceCall>>& pullableCalls, const LaneLog& log)
    : legs_(legs),
      agent_(agent),
      registration_(registration),
      pullableCalls_(pullableCalls),
      log_(log),
      tracker_([] { return translate(QStringLiteral("Call on another device")); }) {}

void LaneDialogWatch::start() {
  const std::optional<QString>& ownUri = registration_.transportUri();
  if (!ownUri) return;
  // Also cancels a pending renewal, so the timer cannot replace the subscription made below.
  stop();
  const quint64 generation = ++subscription_;
  notified_ = false;
  const QString target = *ownUri;
  // The handlers may end the subscription they belong to: what they drop goes after they return.
  DialogSubscriptionEvents events{
      .accepted =
          [this, generation] {
            if (generation != subscription_) return;
            resubscribeAttempts_ = 0;
            log_.pull(QStringLiteral("accepted"));
            // The first NOTIFY may come before the acceptance. Starting the timer then could drop
            // a working subscription.
            if (!notified_)
              firstNotifyTimer_.start(kFirstNotifyLimitMs, [this] {
                log_.pull(QStringLiteral("no NOTIFY within %1 ms").arg(kFirstNotifyLimitMs));
                drop();
                pullableCalls_.set({});
                scheduleResubscribe();
              });
          },
      .notified =
          [this, generation] {
            if (generation != subscription_) return;
            notified_ = true;
            firstNotifyTimer_.stop();
          },
      .terminated =
          [this, generation](int code, const QString& reason) {
            if (generation != subscription_) return;
            log_.pull(QStringLiteral("terminated code=%1 reason=%2").arg(code).arg(reason));
            drop();
            scheduleResubscribe();
          }};
  try {
    subscriber_ = agent_.subscribeDialogs(target.toStdString(), std::move(events));
    log_.pull(QStringLiteral("subscribe sent target=") + target);
  } catch (const std::exception& e) {
    log_.pull(QStringLiteral("subscribe threw: ") + QString::fromUtf8(e.what()));
    // subscriber_ is still empty after stop, so there is nothing to drop before the retry.
    scheduleResubscribe();
  }
}

void LaneDialogWatch::drop() {
  // The number moves on and subscriber_ is emptied before terminate runs, so a terminated event
  // raised from inside that call counts as stale and plans no renewal.
  ++subscription_;
  firstNotifyTimer_.stop();
  std::unique_ptr<LaneDialogSubscription> doomed = std::move(subscriber_);
  if (!doomed) return;
  doomed->terminate();
  // Deleted once the event that may be running inside it has returned.
  QTimer::singleShot(0, [gone = std::shared_ptr<LaneDialogSubscription>(std::move(doomed))] {});
}

void LaneDialogWatch::stop() {
  resubscribeTimer_.stop();
  drop();
  pullableCalls_.set({});
}

void LaneDialogWatch::scheduleResubscribe() {
  if (registration_.isDisposed()) return;
  const int n = resubscribeAttempts_++;
  // Doubles from 2 s: 2000, 4000, 8000, 16000 ms, then 2000 << 4 = 32000 is cut to 30000. The
  // shift stops at 4, so a long row of failures cannot overflow it. An accepted subscription sets
  // the count back to zero.
  const qint64 delayMs = std::min(kResubscribeFirstMs << std::min(n, 4), kResubscribeMaxMs);
  log_.pull(QStringLiteral("resubscribe in %1 ms").arg(delayMs));
  resubscribeTimer_.start(delayMs, [this] {
    // The registration may have been lost while the timer ran. No further try is planned from here
    // then.
    if (registration_.isDisposed() || !registration_.isRegistered()) return;
    start();
  });
}

void LaneDialogWatch::handleNotify(const QString& body) {
  if (body.isEmpty() || !body.contains(QLatin1String("dialog-info"))) return;
  // A body proves that the first NOTIFY has arrived, whether or not the notified handler has run.
  if (subscriber_) {
    notified_ = true;
    firstNotifyTimer_.stop();
  }
  static const QRegularExpression space(QStringLiteral("\\s+"));
  log_.pull(QStringLiteral("notify body=") + QString(body).replace(space, QStringLiteral(" ")));
  const QString ownUser = registration_.transportAuthUser().value_or(QString()).toUpper();
  const PullableCallsTracker::Tests tests{
      .isOwnCall =
          [this](const QString& callId) {
            // Every call of this device counts, not only those the screens follow: one held for a merge
            // or left by a failed one is still ours, and pulling it loops back to us.
            return idBegins(legs_.currentCall(), callId) || idBegins(legs_.activeCallOverride(), callId) ||
                   idBegins(legs_.secondaryInviteCall(), callId) || agent_.holdsDialog(callId);
          },
      .isOwnIdentity = [ownUser](const QString& number) { return !ownUser.isEmpty() && number.toUpper() == ownUser; }};
  pullableCalls_.set(tracker_.update(body, tests));
  QStringList listed;
  for (const RemoteDeviceCall& call : pullableCalls_.value()) listed << call.id + QLatin1Char(':') + call.label;
  log_.pull(QStringLiteral("pullable=") + listed.join(QStringLiteral(", ")));
}

}  // namespace tolvane

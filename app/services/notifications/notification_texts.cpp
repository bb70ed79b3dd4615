/*
 * Builds the wording of call alerts from the payload, the contact directory and the signed-in
 * sessions. Each text is found by falling back from the most specific source to the most general.
 * The labels are coroutines because they may first have to load the sessions from storage.
 */
#include "services/notifications/notification_texts.h"

#include "models/call_queues_model.h"
#include "models/contact_phone_utils.h"
#include "services/account_session_service.h"
#include "services/notifications/notification_ports.h"

namespace tolvane::notification_texts {

namespace {

QCoro::Task<> loadSessionsIfNone(AccountSessionService& sessions) {
  if (sessions.allSessions().isEmpty()) co_await sessions.bootstrapFromStorage();
}

}  // namespace

QString callerText(const NotificationData& payload) {
  const QString number = payload.callerNum.value_or(QString()).trimmed();
  // A blank number skips the directory. A cached name is offered ahead of the payload's own caller
  // name.
  const std::optional<QString> cached =
      number.isEmpty() ? std::nullopt : NotificationContacts::current().cachedDisplayName(number);
  const auto choice = ContactPhoneUtils::preferHumanDisplayName({cached, payload.callerName}, payload.callerNum);
  if (ContactPhoneUtils::isUsableDisplayName(choice)) return *choice;
  return payload.resolvedRemoteNumberForSeed();
}

QString callEndedTitle(const NotificationData& payload) {
  const QString caller = callerText(payload);
  // Depends on the exact fallback word of callerText: "Reception" gives "Call ended — Reception",
  // whereas "Unknown" leaves the caller out.
  if (caller == QLatin1String("Unknown")) return QStringLiteral("Call ended");
  return QStringLiteral("Call ended — ") + caller;
}

QCoro::Task<QString> queueLabel(NotificationData payload) {
  const QString named = payload.queueName.value_or(QString()).trimmed();
  // A queue name that looks like a phone number is not used as it stands; the account's queue list
  // is searched instead.
  if (!named.isEmpty() && ContactPhoneUtils::isUsableDisplayName(named) &&
      !ContactPhoneUtils::looksLikePhoneNumber(named)) {
    co_return named;
  }
  AccountSessionService& sessions = AccountSessionService::instance();
  co_await loadSessionsIfNone(sessions);
  std::optional<UserModel> account;
  if (payload.accountUserId) {
    if (const auto id = payload.accountUserId->truncated()) account = sessions.session(*id);
  }
  // An account that is unnamed or has no session falls back to the active user, then to the sole
  // session. With several sessions and no active user, the queue list stays empty.
  if (!account) account = sessions.activeUser();
  if (!account && sessions.allSessions().size() == 1) account = sessions.allSessions().first();
  const QList<CallQueuesModel> queues = account ? account->callQueues : QList<CallQueuesModel>{};
  const std::optional<qint64> queueId = payload.queueId ? payload.queueId->truncated() : std::nullopt;
  // The queue id is tried before the dialled number.
  if (const auto byId = CallQueueLabel::nameForId(queues, queueId)) co_return *byId;
  if (const auto byDid = CallQueueLabel::nameForDid(queues, payload.calledDid)) co_return *byDid;
  co_return QString();
}

QCoro::Task<QString> receiverLabel(NotificationData payload) {
  const QString queue = co_await queueLabel(payload);
  if (!queue.isEmpty()) co_return queue;
  const QString own = payload.incomingReceiverLabel();
  if (!own.isEmpty()) co_return own;
  AccountSessionService& sessions = AccountSessionService::instance();
  const std::optional<qint64> id = payload.accountUserId ? payload.accountUserId->truncated() : std::nullopt;
  if (!id) {
    co_await loadSessionsIfNone(sessions);
    const QList<UserModel> all = sessions.allSessions();
    // Without an account id the line is clear only when exactly one session exists; with none or
    // several the label stays empty.
    co_return all.size() == 1 ? sessions.lineLabelForIncomingNotification(all.first().id) : QString();
  }
  // Storage is read when this particular session is absent, even if others are already loaded,
  // unlike loadSessionsIfNone.
  if (!sessions.session(*id)) co_await sessions.bootstrapFromStorage();
  co_return sessions.lineLabelForIncomingNotification(*id);
}

}  // namespace tolvane::notification_texts

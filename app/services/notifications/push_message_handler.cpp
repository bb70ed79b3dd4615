/*
 * Takes a received push from raw data to its effects. displayFromRemoteMessage logs it, handles
 * dismissals, resolves the texts, parses the payload and drops calls for signed-out accounts.
 * Ended and answered calls then go through a fixed sequence of clearing, dismissing and alerting,
 * while other pushes go to the message path, where the chat side may decide on list updates and
 * alerts. The background flag holds back updates to on-screen lists.
 */
#include "services/notifications/push_message_handler.h"

#include "core/clock.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "models/notification_data.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/notifications/awesome_notifications_controller.h"
#include "services/notifications/notification_ports.h"
#include "services/socket_event_ports.h"

#include <exception>

namespace tolvane::push_messages {

namespace {

// Delay before the second clearing of call banners, which covers banners put up after the first
// one.
constexpr qint64 kDelayedClearMs = 400;

QString orNull(const std::optional<QString>& text) { return text ? *text : QStringLiteral("null"); }

// Reads a value as text whatever its JSON type: "17" and 17 both give 17, while a missing key or
// null gives an empty string.
QString dataText(const Json& data, const char* key) {
  const auto it = data.find(key);
  if (it == data.end() || it->is_null()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  return QString::fromStdString(it->dump());
}

bool isConversationType(const QString& type) {
  return type == QLatin1String("sms") || type == QLatin1String("team_chat") || type == QLatin1String("fax");
}

// The conversation a payload is about: "notification_tag", else <type>_<chat id> (`typeKey` names the type).
std::optional<QString> conversationTag(const Json& data, const char* typeKey) {
  const QString tag = dataText(data, "notification_tag").trimmed();
  if (!tag.isEmpty()) return tag;
  const QString type = dataText(data, typeKey);
  const QString chat = dataText(data, "chat_id");
  // Type "sms" with chat 17 gives "sms_17". An unknown type or a missing chat id gives no tag.
  if (isConversationType(type) && !chat.isEmpty()) return type + QLatin1Char('_') + chat;
  return std::nullopt;
}

// (type, id) of a tag, split at its last "_".
std::optional<std::pair<QString, QString>> parseTag(const QString& tag) {
  // The last underscore has to be the cut because a type may contain one: "team_chat_42" is cut at
  // index 9 into "team_chat" and "42".
  const int cut = tag.lastIndexOf(QLatin1Char('_'));
  // Covers both a tag without an underscore (-1) and one that starts with it (0), which would
  // leave the type empty.
  if (cut <= 0) return std::nullopt;
  const QString type = tag.left(cut), id = tag.mid(cut + 1);
  if (!isConversationType(type) || id.isEmpty()) return std::nullopt;
  return std::make_pair(type, id);
}

std::optional<qint64> truncatedOf(const std::optional<PayloadNumber>& n) { return n ? n->truncated() : std::nullopt; }

// Turns a chat push into a message for the listening lists, without waiting for the server's copy.
// It needs a positive chat id and an account; when either is lacking, nothing is sent.
void applyForegroundChatPushToUi(const NotificationData& payload) {
  try {
    const std::optional<qint64> chatId = truncatedOf(payload.chatId);
    if (!payload.isChatNotification() || !chatId || *chatId <= 0) return;
    std::optional<qint64> account = truncatedOf(payload.accountUserId);
    // A push without a usable account id is credited to the current user.
    if (!account) {
      if (const auto user = AuthService::instance().user.value()) account = user->id;
    }
    if (!account) return;
    TeamChatMessage message;
    message.chatId = chatId;
    // A fractional sender id is left unset instead of being cut down to some other id.
    if (payload.senderId && payload.senderId->isInteger()) message.senderId = payload.senderId->truncated();
    message.direction = QStringLiteral("incoming");
    message.body = payload.body;
    // This is the time of handling on this device, not the time the message was sent.
    message.createdAt = DateTime::now();
    NotificationFeeds::instance().chatMessages.notify(*account, payload.type, message);
  } catch (const std::exception& e) {
    logWarning(QStringLiteral("[FCM] Failed to apply foreground chat push to UI: ") + QString::fromUtf8(e.what()));
  }
}

void applyForegroundFaxPushToUi(const NotificationData& payload) {
  const std::optional<qint64> chatId = truncatedOf(payload.chatId);
  if (chatId && *chatId >= 1) NotificationFeeds::instance().faxArrived.notify(*chatId);
}

// Handles a conversation read elsewhere. In the foreground a fax tag tells the fax screens; other
// tags, and dismissals in the background, are only logged.
void handleDismissal(const Json& data, bool isBackground) {
  const std::optional<QString> tag = conversationTag(data, "dismiss_type");
  logInfo(QStringLiteral("Awesome Notifications: notification_dismiss tag=") + orNull(tag) +
          QStringLiteral(" background=") + boolText(isBackground));
  if (isBackground || !tag) return;
  const auto parsed = parseTag(*tag);
  if (!parsed || parsed->first != QLatin1String("fax")) return;
  bool ok = false;
  const qint64 id = parsed->second.toLongLong(&ok);
  // "fax_12" reports conversation 12, while "fax_x" fails the conversion and "fax_0" the range
  // check.
  if (ok && id > 0) NotificationFeeds::instance().faxRead.notify(id);
}

// Returns the enriched payload, or the original when enrichment throws, so a directory failure
// does not cost the user the alert. `failureText` is a reference: await the task in the expression
// that creates the text, or it dangles.
QCoro::Task<NotificationData> enriched(NotificationData payload, const QString& failureText) {
  try {
    co_return co_await NotificationContacts::current().enrich(payload);
  } catch (...) {
    logWarning(failureText + describeFailure(std::current_exception()));
    co_return payload;
  }
}

QCoro::Task<> handleMessage(NotificationData payload, Json data, bool isBackground) {
  AwesomeNotificationsController& front = AwesomeNotificationsController::instance();
  payload = co_await enriched(std::move(payload),
                              QStringLiteral("Awesome Notifications: contact enrichment failed, using raw payload: "));
  const QString text = jsonText(payload.toJson());
  // An incoming call push ends here with a log entry; no alert or ringing is started on this path.
  if (payload.isCallNotification()) {
    logDebug(QStringLiteral("Awesome Notifications Debug: Call Notification (background=") + boolText(isBackground) +
             QStringLiteral("): ") + text);
    co_return;
  }
  if (!payload.isChatNotification() && !payload.isFaxNotification()) {
    logDebug(QStringLiteral("Awesome Notifications Debug: General Notification: ") + text);
    co_await guardBackgroundStep(QStringLiteral("general-alert type=") + payload.type, front.showGeneralAlert(payload));
    co_return;
  }
  // Messaging decides (claims, the conversation on screen, the agent state); this path carries it out.
  ChatAlerts* chat = Registry::instance().find<ChatAlerts>();
  // Without a registered ChatAlerts the push is taken at face value: an alert is shown, and the
  // lists are updated only in the foreground.
  const ChatPushDecision decision =
      chat ? chat->decidePush(data, !isBackground)
           : ChatPushDecision{.tag = conversationTag(data, "type"), .applyToLists = !isBackground, .showAlert = true};
  // Comes before the two checks below, so the lists receive the message even when its alert is
  // suppressed.
  if (decision.applyToLists) {
    if (payload.isFaxNotification()) {
      applyForegroundFaxPushToUi(payload);
    } else {
      applyForegroundChatPushToUi(payload);
    }
  }
  if (decision.readReceipt) {
    logDebug(QStringLiteral("Awesome Notifications Debug: Chat notification suppressed (conversation open): ") + text);
    co_return;
  }
  if (decision.showAlert) {
    co_await front.showConversationAlert(payload);
  } else {
    logDebug(QStringLiteral("Awesome Notifications Debug: Chat notification not shown (DND/offline or duplicate socket/FCM)"));
  }
}

// Takes its arguments by value, so the coroutine owns them while suspended; the delayed call
// depends on this, since its timer callback returns without waiting.
QCoro::Task<> clearCallAlerts(std::optional<qint64> account, std::optional<QString> callId, QList<qint64> keep) {
  co_await NotificationCalls::current().clearIncomingAndCallEnded(account, callId, keep);
}

// Finishes a call that ended, was missed or was answered. The order matters: old banners and the
// ringtone go first, then the ringing is dismissed, and only then is the new alert shown, with its
// id exempted from clearing.
QCoro::Task<> handleEndedCall(NotificationData payload) {
  AwesomeNotificationsController& front = AwesomeNotificationsController::instance();
  NotificationCalls& calls = NotificationCalls::current();
  payload = co_await enriched(std::move(payload),
                              QStringLiteral("Awesome Notifications: ended enrich failed, using raw payload: "));
  logDebug(QStringLiteral("Awesome Notifications Debug: Call Ended/Answered Notification: ") +
           jsonText(payload.toJson()));
  const qint64 missedId = payload.missedCallNotificationId();
  const std::optional<qint64> account = truncatedOf(payload.accountUserId);
  const QString callId = payload.callId.value_or(QString());
  const auto step = [&callId](const char* name) { return QString::fromLatin1(name) + QStringLiteral(" callId=") + callId; };
  bool keep = true;

  const QList<qint64> keepMissed{missedId};
  co_await guardBackgroundStep(step("ended-clear-banners"), clearCallAlerts(account, payload.callId, keepMissed));
  // The pointer is passed as a parameter instead of being captured, because a coroutine copies
  // parameters into its frame while captures stay in the lambda object.
  co_await guardBackgroundStep(step("ended-stop-ringtone"), [](NotificationCalls* c) -> QCoro::Task<> {
    c->stopRingtone();
    co_return;
  }(&calls));
  if (payload.isAnsweredElsewhere()) {
    // Asked before handleCallAnsweredElsewhere runs, so the answer reflects the state before that
    // step can change it.
    const bool answeredHere = co_await calls.isLocallyAnsweredCall(payload);
    co_await guardBackgroundStep(step("ended-dismiss-answered"), calls.handleCallAnsweredElsewhere(payload));
    if (answeredHere) {
      // The user picked up on this device, so no alert is due. Any alert under this id is
      // cancelled, and both this clearing and the delayed one run with nothing exempted.
      keep = false;
      logInfo(QStringLiteral("[FCM] skipping Call Answered tray — this device picked up callId=") + callId);
      co_await guardBackgroundStep(step("ended-cancel-local-answered-tray"),
                                   [](qint64 id, std::optional<qint64> acc, std::optional<QString> call) -> QCoro::Task<> {
                                     co_await LocalNotificationFacility::current().cancel(id);
                                     const QList<qint64> none;
                                     co_await clearCallAlerts(acc, call, none);
                                   }(missedId, account, payload.callId));
    } else {
      co_await guardBackgroundStep(step("ended-tray-answered"), front.showMissedCallAlert(payload));
    }
  } else if (payload.isMissedIncomingCall()) {
    co_await guardBackgroundStep(step("ended-dismiss-missed"),
                                 calls.dismissIncomingRingingFromRemote(payload, QStringLiteral("missed")));
    // The suppression check sits inside the step, after the dismissal, so a suppressed call still
    // stops ringing and merely gets no missed-call alert.
    co_await guardBackgroundStep(step("ended-tray-missed"), [](NotificationData p) -> QCoro::Task<> {
      if (co_await NotificationCalls::current().shouldSuppressMissedCall(p)) co_return;
      co_await AwesomeNotificationsController::instance().showMissedCallAlert(p);
    }(payload));
  } else {
    co_await guardBackgroundStep(step("ended-dismiss-ended"), calls.dismissIncomingRingingFromRemote(payload, QString()));
    co_await guardBackgroundStep(step("ended-tray-ended"), front.showCallEndedAlert(payload));
  }
  // Named before the await: a conditional's temporary inside the awaited expression is destroyed twice by this
  // compiler.
  const auto caller = payload.callerNum ? payload.callerNum : payload.callerName;
  // Marked after the check above; marked earlier, the call could count as already handled and
  // suppress its own alert.
  co_await guardBackgroundStep(step("ended-mark-handled"), calls.markMissedCallHandled(account, payload.callId, caller));
  // The delayed clearing must spare the alert just shown, so its id goes on the list. For a call
  // answered here the list is empty.
  const QList<qint64> kept = keep ? QList<qint64>{missedId} : QList<qint64>{};
  // Built now because `step` refers to callId in this coroutine's frame, which may be gone when
  // the timer fires. The timer callback likewise captures copies.
  const QString delayedLabel = step("ended-clear-banners-delayed");
  const std::optional<QString> call = payload.callId;
  Clock::current().schedule(kDelayedClearMs, [delayedLabel, account, call, kept] {
    unawaitedNotificationStep(delayedLabel, clearCallAlerts(account, call, kept));
  });
}

}  // namespace

// Joins the lines into a single log entry, so that other output cannot come between them. Absent
// fields read "null", which tells them apart from empty ones.
void logRawPayload(const PushMessage& message, const QString& label) {
  const QStringList lines{
      QStringLiteral("[FCM] ========== ") + label + QStringLiteral(" =========="),
      QStringLiteral("[FCM] messageId=") + orNull(message.messageId),
      QStringLiteral("[FCM] from=") + orNull(message.from),
      QStringLiteral("[FCM] sentTime=") +
          (message.sentTime ? message.sentTime->toString(Qt::ISODateWithMs) : QStringLiteral("null")),
      QStringLiteral("[FCM] collapseKey=") + orNull(message.collapseKey),
      QStringLiteral("[FCM] notification.title=") + orNull(message.notificationTitle),
      QStringLiteral("[FCM] notification.body=") + orNull(message.notificationBody),
      QStringLiteral("[FCM] data=") + jsonText(message.data),
      QStringLiteral("[FCM] ====================================="),
  };
  logInfo(lines.join(QLatin1Char('\n')));
}

// Applies to call pushes alone. With no session at all, each of them is dropped, even one that
// names no account; once a session exists, a push without an account passes, and a named account
// must be signed in.
bool dropCallPushForSignedOutAccount(const NotificationData& payload) {
  const bool callKind = payload.isCallNotification() || payload.isCallEndedNotification() ||
                        payload.isCallAnsweredNotification() || payload.isMissedCallNotification();
  if (!callKind) return false;
  AccountSessionService& sessions = AccountSessionService::instance();
  if (sessions.allSessions().isEmpty()) return true;
  if (!payload.accountUserId) return false;
  const std::optional<qint64> id = payload.accountUserId->truncated();
  return !id || !sessions.session(*id);
}

QCoro::Task<> displayFromRemoteMessage(PushMessage message, bool isBackground) {
  logRawPayload(message, isBackground ? QStringLiteral("display(background)") : QStringLiteral("display(foreground)"));
  const Json data = message.data.is_object() ? message.data : Json::object();
  // Dismissals are handled before the texts are resolved, because one without title and body would
  // be skipped by the check below.
  if (dataText(data, "type") == QLatin1String("notification_dismiss")) {
    handleDismissal(data, isBackground);
    co_return;
  }
  const PushTitleBody shown = NotificationData::resolvePushTitleBody(data, message.notificationBody, message.notificationTitle);
  logInfo(QStringLiteral("[FCM] resolved title=\"") + shown.title + QStringLiteral("\" body=\"") + shown.body +
          QStringLiteral("\" isBackground=") + boolText(isBackground));
  // One of the two texts is enough to go on; only a push with neither is skipped.
  if (shown.title.isEmpty() && shown.body.isEmpty()) {
    logInfo(QStringLiteral("[FCM] skipped: empty title and body after resolve"));
    co_return;
  }
  NotificationData payload;
  try {
    payload = NotificationData::fromJson(data, shown.title, shown.body);
  } catch (...) {
    logWarning(QStringLiteral("[FCM] parse failed: ") + describeFailure(std::current_exception()));
    co_return;
  }
  logInfo(QStringLiteral("[FCM] parsed type=") + payload.type + QStringLiteral(" callType=") + orNull(payload.callType) +
          QStringLiteral(" callerName=") + orNull(payload.callerName) + QStringLiteral(" callerNum=") +
          orNull(payload.callerNum) + QStringLiteral(" callId=") + orNull(payload.callId) +
          QStringLiteral(" accountUserId=") + (payload.accountUserId ? payload.accountUserId->toText() : QStringLiteral("null")));
  // Has to follow the parsing, which yields the account id, and precede both handlers, so a
  // dropped call leaves no trace but the log.
  if (dropCallPushForSignedOutAccount(payload)) {
    logInfo(QStringLiteral("[FCM] dropped call push — account not signed in accountUserId=") +
            (payload.accountUserId ? payload.accountUserId->toText() : QStringLiteral("null")));
    co_return;
  }
  if (payload.isCallEndedNotification() || payload.isCallAnsweredNotification()) {
    co_await handleEndedCall(std::move(payload));
  } else {
    co_await handleMessage(std::move(payload), data, isBackground);
  }
}

}  // namespace tolvane::push_messages

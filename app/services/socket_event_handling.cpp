// What each realtime event does once it passed its line's permission gate.
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "core/utils/text_cut.h"
#include "core/utils/toast_presenter.h"
#include "data_sources/socket_io/socket_io_client.h"
#include "models/fax_status.h"
#include "models/agent_state.h"
#include "models/socket_chat_message.h"
#include "services/socket_event_ports.h"
#include "services/socket_manager.h"

namespace tolvane {

namespace {

// A message body is cut to 60 characters for a toast and 90 for a system alert. Both limits are
// used only in announceMessage; fax previews go out as faxListPreview returns them.
constexpr int kToastBodyLimit = 60;
constexpr int kAlertBodyLimit = 90;
// The limit is shared by the lines of all accounts, not counted per account. A fax whose key has
// dropped out would be announced again if it were repeated.
constexpr size_t kFaxKeysKept = 500;

QString cut(const QString& text, int limit) { return cutToCharacters(text, limit, QStringLiteral("...")); }

// The inner record of a payload: the first of `keys` holding an object, else the payload itself.
Json unwrapNestedRecord(const Json& map, std::initializer_list<const char*> keys) {
  // Key order is precedence, and a key holding a plain value is passed over: {"call": "x", "data":
  // {...}} yields the object under "data". The result is a copy, so it does not depend on the
  // payload's lifetime.
  for (const char* key : keys) {
    auto it = map.find(key);
    if (it != map.end() && it->is_object()) return *it;
  }
  return map;
}

// The value of the first of `keys` that is present and not null.
const Json* firstPresent(const Json& map, std::initializer_list<const char*> keys) {
  // The result points into `map`, so it is valid only while the payload lives unchanged. The
  // search stops at the first non-null value even if its type is of no use to the caller, which
  // then gets nothing from the later keys.
  for (const char* key : keys) {
    auto it = map.find(key);
    if (it != map.end() && !it->is_null()) return &*it;
  }
  return nullptr;
}

// Spaces count as text here, and the value is returned untrimmed; nonBlankTrimmed is the stricter
// variant.
std::optional<QString> nonEmptyText(const Json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  const QString text = QString::fromStdString(value->get<std::string>());
  return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

std::optional<QString> nonBlankTrimmed(const Json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  const QString text = QString::fromStdString(value->get<std::string>()).trimmed();
  return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// A fractional JSON number goes through truncated(), but text must be a whole integer: "12" gives
// 12, while "12.5" and "abc" give nothing. Booleans, objects and arrays give nothing either.
std::optional<qint64> integerOf(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_integer()) return value->get<qint64>();
  if (value->is_number_float()) return PayloadNumber{value->get<double>()}.truncated();
  if (value->is_string()) {
    bool ok = false;
    const qint64 n = QString::fromStdString(value->get<std::string>()).toLongLong(&ok);
    if (ok) return n;
  }
  return std::nullopt;
}

// Integer text is tried before floating point, so "42" takes the same path as the JSON number 42
// and a long id is not rounded through a double. Unlike in integerOf, "12.5" is accepted.
std::optional<PayloadNumber> numberOf(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_integer()) return PayloadNumber::of(value->get<qint64>());
  if (value->is_number_float()) return PayloadNumber{value->get<double>()};
  if (value->is_string()) {
    const QString text = QString::fromStdString(value->get<std::string>());
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (ok) return PayloadNumber::of(n);
    const double d = text.toDouble(&ok);
    if (ok) return PayloadNumber{d};
  }
  return std::nullopt;
}

// A dialled number may arrive as a JSON number or as text. Numbers are written out as digits; text
// is only trimmed, so a leading plus or zero survives.
std::optional<QString> calledNumberOf(const Json* value) {
  if (value && value->is_number_integer()) return QString::number(value->get<qint64>());
  if (value && value->is_number_float()) return PayloadNumber{value->get<double>()}.toText();
  return nonBlankTrimmed(value);
}

// An "incoming_call" event is itself the announcement of an incoming call, whatever type it names; the
// account it is for is the one its hints resolved to.
NotificationData incomingCallAnnouncement(const Json& payload, qint64 accountId) {
  NotificationData call = NotificationData::fromJson(payload);
  // Type and call type are filled in only when blank, so a payload that names its own keeps them.
  if (call.type.trimmed().isEmpty()) call.type = QStringLiteral("incoming");
  if (!call.callType || call.callType->trimmed().isEmpty()) call.callType = QStringLiteral("Incoming");
  // Replaces whatever account the payload parsed to, so the announcement carries the same account
  // as the hints merged just before it.
  call.accountUserId = PayloadNumber::of(accountId);
  return call;
}

ChatAlerts* chatAlerts() { return Registry::instance().find<ChatAlerts>(); }
DesktopAlerts* desktopAlerts() { return Registry::instance().find<DesktopAlerts>(); }

// A successful claim changes state: it blocks the same key for the next seconds. Ask once per
// event and keep the answer.
bool claim(const QString& id, const QString& scope) {
  ChatAlerts* chat = chatAlerts();
  return chat ? chat->claimIncomingBanner(id, scope) : true;
}

bool shouldShowSystemAlert() {
  DesktopAlerts* desktop = desktopAlerts();
  return desktop && desktop->shouldShowSystemAlert();
}

// Started, not awaited: the listeners are called before the alert has appeared.
QCoro::Task<> showSystemAlert(NotificationData alert) {
  // The alert is taken by value because the coroutine may still be suspended after the caller's
  // own variable is gone.
  DesktopAlerts* desktop = desktopAlerts();
  if (!desktop || !desktop->shouldShowSystemAlert()) co_return;
  co_await desktop->showGeneralAlert(std::move(alert));
}

}  // namespace

bool SocketManager::accountUnavailable(const Line& line) const {
  // The session's current record wins over the copy made when the line opened, so a change of
  // agent state counts from the next event. This only silences announcements; listeners are still
  // notified.
  const auto current = currentAccount(line.accountId);
  const AgentState state = agentStateFromApi((current ? *current : line.account).agentState);
  return state == AgentState::DoNotDisturb || state == AgentState::Offline;
}

void SocketManager::onSmsRaw(const Line& line, const Json& payload) {
  const qint64 id = line.accountId;
  logDebug(QStringLiteral("[SocketManager] sms.incoming user=") + QString::number(id) + QStringLiteral(" -> ") +
           jsonText(payload));
  if (!payload.is_object()) {
    // Listeners are called even when nothing usable arrived; the empty value tells them that an
    // event came without a message they can insert.
    sms_.notify(id, std::nullopt);
    logError(QStringLiteral("[SocketManager] sms.incoming expected map -> ") + jsonText(payload), {.showStack = false});
    return;
  }
  try {
    const auto message = chatMessageFromSocket(payload);
    if (!message) {
      sms_.notify(id, std::nullopt);
      logError(QStringLiteral("[SocketManager] sms.incoming missing message -> ") + jsonText(payload),
               {.showStack = false});
      return;
    }
    // Sound and banner come before the listeners run, so the open-chat test sees the state from
    // before they react to this message.
    announceMessage(line, *message, QStringLiteral("New SMS"), QStringLiteral("sms"));
    sms_.notify(id, message);
  } catch (const std::exception&) {
    sms_.notify(id, std::nullopt);
    logError(QStringLiteral("[SocketManager] Failed to parse sms.incoming -> ") + jsonText(payload),
             {.showStack = false});
  }
}

// Follows the same path as onSmsRaw, with its own listener list and alert type. A payload that is
// no object or holds no message is passed on as an empty value without an error entry.
void SocketManager::onTeamChatRaw(const Line& line, const Json& payload) {
  const qint64 id = line.accountId;
  logDebug(QStringLiteral("[SocketManager] team-chat.incoming user=") + QString::number(id) + QStringLiteral(" -> ") +
           jsonText(payload));
  if (!payload.is_object()) {
    teamChat_.notify(id, std::nullopt);
    return;
  }
  try {
    const auto message = chatMessageFromSocket(payload);
    if (!message) {
      teamChat_.notify(id, std::nullopt);
      return;
    }
    announceMessage(line, *message, QStringLiteral("New Message"), QStringLiteral("team_chat"));
    teamChat_.notify(id, message);
  } catch (const std::exception&) {
    teamChat_.notify(id, std::nullopt);
    logError(QStringLiteral("[SocketManager] Failed to parse team-chat.incoming -> ") + jsonText(payload),
             {.showStack = false});
  }
}

void SocketManager::announceMessage(const Line& line, const TeamChatMessage& message, const QString& fallbackTitle,
                                    const QString& type) {
  // A message without a sender id does not equal the account's id and so counts as someone else's.
  const bool own = message.senderId == line.account.id;
  // Messages without a chat id share the number 0, and with it one banner claim.
  const qint64 chatId = message.chatId.value_or(0);
  ChatAlerts* chat = chatAlerts();
  const bool open = chat && chat->isCurrentOpenChat(line.accountId, chatId);
  // Leaves before the claim is taken. Otherwise the user's own message would use up the chat's
  // claim, and a reply seconds later would get no banner.
  if (own || accountUnavailable(line)) return;
  // Claimed even when the chat is open, so that the same chat arriving on another account's line
  // shortly after shows no banner. The key holds the chat id alone, without the account.
  const bool claimed = claim(QString::number(chatId), {});
  if (open) {
    if (chat) chat->playCurrentChatSound();
    return;
  }
  // The sound does not depend on the claim, only the banner does: of two messages in one chat 3 s
  // apart, both are heard but the second shows no banner.
  if (chat) chat->playOtherChatSound();
  if (!claimed) return;
  const QString title = message.sender && !message.sender->name.isEmpty() ? message.sender->name : fallbackTitle;
  // Either a system alert or an in-app toast is shown, not both; without a desktop service it is
  // the toast.
  if (shouldShowSystemAlert()) {
    NotificationData alert;
    alert.title = title;
    alert.body = cut(message.body, kAlertBodyLimit);
    alert.type = type;
    alert.dialstatus = QString();
    if (message.senderId) alert.senderId = PayloadNumber::of(*message.senderId);
    alert.chatId = PayloadNumber::of(chatId);
    alert.accountUserId = PayloadNumber::of(line.accountId);
    showSystemAlert(std::move(alert));
  } else {
    ToastPresenter::current().info(title, cut(message.body, kToastBodyLimit));
  }
}

void SocketManager::onIncomingCallRaw(const Line& line, const Json& payload) {
  logDebug(QStringLiteral("[SocketManager] incoming_call user=") + QString::number(line.accountId) +
           QStringLiteral(" -> ") + jsonText(payload));
  if (!payload.is_object()) return;
  // The first non-null key decides: {"receiver_user_id": "42"} gives 42, while {"account_id": "x"}
  // cannot be read and falls back to the line's own account.
  const qint64 accountId =
      integerOf(firstPresent(payload, {"account_user_id", "account_id", "receiver_user_id"})).value_or(line.account.id);
  const auto name = nonEmptyText(firstPresent(payload, {"account_name", "receiver_name", "display_name"}));
  const auto email = nonEmptyText(firstPresent(payload, {"account_email", "receiver_email"}));
  const auto queueName = nonBlankTrimmed(firstPresent(payload, {"queue_name", "queueName", "call_queue_name"}));
  const auto queueId = numberOf(firstPresent(payload, {"queue_id", "queueId", "call_queue_id"}));
  const auto calledNumber = calledNumberOf(firstPresent(
      payload, {"called_did", "calledDid", "did_number", "didNumber", "destination_did", "to_did", "dnid", "dnis",
                "destination", "destination_number", "to_number", "callee_num"}));
  // Both hints are merged before the call is announced, so the engine already has account and
  // queue details when it handles the announcement.
  if (auto* calls = Registry::instance().find<IncomingCallHints>()) {
    calls->mergeIncomingCallAccountHint(accountId, name, email);
    calls->mergeIncomingCallQueueHint(accountId, queueName, queueId, calledNumber);
    calls->announceIncomingCall(incomingCallAnnouncement(payload, accountId));
  }
}

void SocketManager::dispatchCdr(const Line& line, const Json& map) {
  try {
    // The record may be wrapped under one of these keys or be the payload itself.
    const CdrModel record = CdrModel::fromJson(unwrapNestedRecord(map, {"cdr", "call", "record", "payload", "data"}));
    // A record naming another user is dropped: user 7 on the line of account 9 goes no further. A
    // record without a user is taken as this account's.
    if (record.userId && *record.userId != line.accountId) {
      logDebug(QStringLiteral("[SocketManager] cdr.incoming for user=") + QString::number(*record.userId) +
               QStringLiteral(" ignored on account=") + QString::number(line.accountId));
      return;
    }
    cdr_.notify(line.accountId, record);
  } catch (const std::exception& e) {
    // Listeners get no empty notification on failure here, unlike with messages and faxes.
    logError(QStringLiteral("[SocketManager] Failed to parse cdr.incoming -> ") + jsonText(map),
             {.error = QString::fromUtf8(e.what()), .showStack = false});
  }
}

void SocketManager::dispatchVoicemail(const Line& line, const Json& map) {
  try {
    const VoicemailModel record = VoicemailModel::fromJson(unwrapNestedRecord(map, {"voicemail", "payload", "data"}));
    // An id of 0 is treated as missing, so listeners do not receive a voicemail they could not
    // identify.
    if (record.id == 0) {
      logError(QStringLiteral("[SocketManager] voicemail.incoming missing id -> ") + jsonText(map),
               {.showStack = false});
      return;
    }
    voicemail_.notify(line.accountId, record);
  } catch (const std::exception& e) {
    logError(QStringLiteral("[SocketManager] Failed to parse voicemail.incoming -> ") + jsonText(map),
             {.error = QString::fromUtf8(e.what()), .showStack = false});
  }
}

void SocketManager::onFaxRaw(const Line& line, const QString& event, const Json& payload) {
  const qint64 id = line.accountId;
  logDebug(QStringLiteral("[SocketManager] ") + event + QStringLiteral(" user=") + QString::number(id) +
           QStringLiteral(" -> ") + jsonText(payload));
  // Serves both new faxes and status updates; the event name goes to the parser, and isIncoming in
  // its result decides whether the fax may be announced.
  std::optional<FaxSocketEvent> parsed = parseFaxSocketEvent(event, payload);
  if (!parsed) {
    fax_.notify(id, std::nullopt);
    logError(QStringLiteral("[SocketManager] ") + event + QStringLiteral(" missing message -> ") + jsonText(payload),
             {.showStack = false});
    return;
  }
  if (parsed->isIncoming) {
    // The key joins account and message, as in "7:120", so the same message id on two accounts
    // counts as two faxes.
    const QString key = QString::number(id) + QLatin1Char(':') + QString::number(parsed->message.id);
    if (faxKeys_.insert(key).second) {
      faxKeysOrder_.push_back(key);
      // The set answers whether a key is known and the deque remembers its age; both must hold the
      // same keys. With the 501st key the oldest leaves both, erased from the set first because
      // its text is read from the deque's front.
      if (faxKeysOrder_.size() > kFaxKeysKept) {
        faxKeys_.erase(faxKeysOrder_.front());
        faxKeysOrder_.pop_front();
      }
      announceIncomingFax(line, *parsed);
    } else {
      // A repeat of a fax already announced: the listeners treat it as a status change.
      parsed = FaxSocketEvent{false, parsed->chatId, parsed->message};
    }
  }
  fax_.notify(id, parsed);
}

void SocketManager::announceIncomingFax(const Line& line, const FaxSocketEvent& event) {
  ChatAlerts* chat = chatAlerts();
  const QString chatId = QString::number(event.chatId);
  const bool visible = chat && chat->isConversationVisible(QStringLiteral("fax_") + chatId);
  const bool unavailable = accountUnavailable(line);
  // Taken before the branches, so a fax in a visible conversation or for an unavailable account
  // also uses up the claim. The "fax" scope keeps it apart from a chat with the same number.
  const bool claimed = claim(chatId, QStringLiteral("fax"));
  // Visibility implies that the chat service exists, so `chat` needs no test here. The sound
  // depends on the claim, but the read receipt is scheduled for each fax that arrives on screen,
  // even for an unavailable account.
  if (visible) {
    if (claimed) chat->playCurrentChatSound();
    chat->scheduleRead(QStringLiteral("fax"), chatId);
    return;
  }
  // Unlike with messages, an unclaimed fax makes no sound either.
  if (unavailable || !claimed) return;
  if (chat) chat->playOtherChatSound();
  const QString title = faxIncomingTitle(event.message);
  const QString body = faxListPreview(event.message);
  if (shouldShowSystemAlert()) {
    NotificationData alert;
    alert.title = title;
    alert.body = body;
    alert.type = QStringLiteral("fax");
    alert.dialstatus = QString();
    alert.chatId = PayloadNumber::of(event.chatId);
    alert.accountUserId = PayloadNumber::of(line.accountId);
    showSystemAlert(std::move(alert));
  } else {
    ToastPresenter::current().info(title, body);
  }
}

void SocketManager::onTranscriptionRaw(const Line& line, const QString& event, const Json& payload) {
  if (!payload.is_object()) return;
  // The payload is passed on unparsed together with the event name, by which listeners tell start,
  // delta, final and stop apart.
  transcription_.notify(line.accountId, event, payload);
}

}  // namespace tolvane

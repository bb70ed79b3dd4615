/*
 * Turns a notification payload into one record, classifies it by call state and derives from that
 * the id it is shown under. fromJson fills the record through helpers that try keys in order. The
 * predicates build on one another, from the missed and answered tests up to notificationId, so a
 * change in a low one can shift which notification gets replaced. Equality and valueHash work on
 * the same set of fields. resolvePushTitleBody stands apart: it works on the raw data and builds
 * no record.
 */
#include "models/notification_data.h"

#include <QSet>
#include <cmath>
#include <initializer_list>

#include "core/utils/app_logger.h"
#include "models/contact_phone_utils.h"

namespace tolvane {
namespace {

using Keys = std::initializer_list<const char*>;

// Has two uses: fromJson takes the account name from the first key with text, and readCallerName
// rejects any caller name found under one of these keys. A key added here affects both.
const Keys kAccountNameKeys = {"account_name",    "accountName", "receiver_name", "receiverName",
                               "to_account_name", "agent_name",  "line_name"};
// The order is the priority, since readCallerNum stops at the first usable value.
const Keys kCallerNumKeys = {"caller_num", "callerNum", "caller_number", "callerNumber",  "from_number",
                             "fromNumber", "phone",     "msisdn",        "remote_number", "remoteNumber"};
const Keys kCallerNameKeys = {"caller_name",  "callerName",  "from_name",   "fromName",
                              "display_name", "displayName", "remote_name", "remoteName"};

// An array, a text or a null counts as empty just as {} does, so the readers search for keys only
// in an object that has some.
bool isEmptyPayload(const Json& payload) {
  return !payload.is_object() || payload.empty();
}

// A text trimmed, any other present value's text form trimmed; none when that is empty.
std::optional<QString> readOptString(const Json& payload, const char* key) {
  if (isEmptyPayload(payload)) return std::nullopt;
  const Json* value = json::find(payload, key);
  if (json::missing(value)) return std::nullopt;
  const QString text = json::textForm(*value).value_or(QString()).trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

// A blank value does not end the search: {"account_name": " ", "agent_name": "Ann"} gives "Ann".
std::optional<QString> readOptString(const Json& payload, Keys keys) {
  for (const char* key : keys) {
    if (auto value = readOptString(payload, key)) return value;
  }
  return std::nullopt;
}

// Treats the words "null" and "undefined", in any letter case, as no text. Only the whole text
// counts: " NULL " becomes empty, while "Nullable" stays.
QString sanitizeText(const std::optional<QString>& text) {
  if (!text) return {};
  const QString t = text->trimmed();
  const QString lower = t.toLower();
  if (lower == QLatin1String("null") || lower == QLatin1String("undefined")) return {};
  return t;
}

// The integer parser goes first because a double holds whole numbers exactly only up to 2^53, and
// a longer id would lose its last digits. "42" becomes an integer and "4.5" a double.
std::optional<PayloadNumber> parseNumberText(const QString& text) {
  const QString t = text.trimmed();
  if (const auto integer = parseIntText(t.toStdString())) return PayloadNumber{*integer};
  bool ok = false;
  const double d = t.toDouble(&ok);
  if (!ok || !std::isfinite(d)) return std::nullopt;
  return PayloadNumber{d};
}

// Booleans, nulls, arrays and objects give none, even though the text readers may accept some of
// them in their text form.
std::optional<PayloadNumber> readNumber(const Json& payload, const char* key) {
  if (isEmptyPayload(payload)) return std::nullopt;
  const Json* value = json::find(payload, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_integer()) {
    if (const auto v = parseJsonInt(*value)) return PayloadNumber{*v};
    // When parseJsonInt gives nothing, the integer is kept as a double, at the cost of exact low
    // digits, rather than dropped.
    return PayloadNumber{value->get<double>()};
  }
  if (value->is_number_float()) return PayloadNumber{value->get<double>()};
  if (value->is_string()) return parseNumberText(json::toQString(*value));
  return std::nullopt;
}

std::optional<PayloadNumber> readNumber(const Json& payload, Keys keys) {
  for (const char* key : keys) {
    if (auto value = readNumber(payload, key)) return value;
  }
  return std::nullopt;
}

// A value that isUsableDisplayName rejects does not end the search, so an unusable text under an
// early key cannot hide a number under a later one.
std::optional<QString> readCallerNum(const Json& payload) {
  for (const char* key : kCallerNumKeys) {
    auto value = readOptString(payload, key);
    if (ContactPhoneUtils::isUsableDisplayName(value)) return value;
  }
  return std::nullopt;
}

// Gathers every usable caller name that is not one of the user's own account names, then lets
// preferHumanDisplayName choose with the number at hand. With account_name "Sales", caller_name
// "sales" and from_name "Ann", "sales" is dropped and "Ann" stays a candidate.
std::optional<QString> readCallerName(const Json& payload) {
  const auto number = readCallerNum(payload);
  QSet<QString> ownNames;
  for (const char* key : kAccountNameKeys) {
    const QString name = readOptString(payload, key).value_or(QString()).trimmed().toLower();
    if (!name.isEmpty()) ownNames.insert(name);
  }
  QList<std::optional<QString>> candidates;
  for (const char* key : kCallerNameKeys) {
    auto value = readOptString(payload, key);
    // The value is dereferenced only after the first test has passed, so that test must keep
    // rejecting an absent value. The own names were stored trimmed and in lower case, hence the
    // same treatment here.
    if (ContactPhoneUtils::isUsableDisplayName(value) && !ownNames.contains(value->trimmed().toLower())) {
      candidates.append(value);
    }
  }
  return ContactPhoneUtils::preferHumanDisplayName(candidates, number);
}

// Lets "Missed Call" and "missed_call" match the same constant. Each space is replaced singly, so
// two spaces give two underscores, and hyphens stay as they are.
QString normalized(const QString& text) {
  QString out = text.trimmed().toLower();
  for (QChar& c : out) {
    if (c.isSpace()) c = u'_';
  }
  return out;
}

// Trimming the whole text first skips leading blank lines; the second trim cleans the line itself.
// "\nAnn\r\nhello" gives "Ann".
std::optional<QString> firstNonEmptyLine(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  QString line = t.section(u'\n', 0, 0);
  if (line.endsWith(u'\r')) line.chop(1);
  line = line.trimmed();
  if (line.isEmpty()) return std::nullopt;
  return line;
}

bool hasDialDigit(const QString& text) {
  for (QChar c : text) {
    if (c == u'+' || (c >= u'0' && c <= u'9')) return true;
  }
  return false;
}

// The text of the first key whose value has a non-blank text form; empty when none has.
QString readField(const Json& data, Keys keys) {
  for (const char* key : keys) {
    const Json* value = json::find(data, key);
    if (json::missing(value)) continue;
    const QString text = json::textForm(*value).value_or(QString()).trimmed();
    if (!text.isEmpty()) return text;
  }
  return {};
}

QString numberText(const std::optional<PayloadNumber>& n) {
  return n ? n->toText() : QString();
}

// One stable text of the fields that take part in equality, each marked present or absent.
QString equalityText(const NotificationData& d) {
  QString out;
  // The presence mark, length and separator keep neighbouring fields from running together: "ab"
  // adds "+2:ab|", an empty text "+0:|" and an absent one "-|". A text that itself contains "|"
  // cannot pass for two fields, because its length is stated.
  const auto add = [&out](const std::optional<QString>& v) {
    out += v ? QStringLiteral("+") + QString::number(v->size()) + u':' + *v : QStringLiteral("-");
    out += u'|';
  };
  const auto addNumber = [&](const std::optional<PayloadNumber>& n) {
    if (!n) return add(std::nullopt);
    // 42 and 42.0 are equal, so they must hash alike.
    const auto whole = n->truncated();
    // 42.0 truncates to 42, matches and is written as "42". 4.5 truncates to 4, differs and keeps
    // its decimal text, as does a decimal beyond the 64-bit range, for which there is no whole
    // part.
    if (!n->isInteger() && whole && static_cast<double>(*whole) == std::get<double>(n->value)) {
      return add(QString::number(*whole));
    }
    add(n->toText());
  };
  // The order is part of the hash: moving a line changes valueHash and with it the ids that fall
  // back on it. The list must stay within the fields that operator== compares, since an extra one
  // would let equal records hash apart.
  add(d.type);
  add(d.dialstatus);
  add(d.callerName);
  add(d.callerNum);
  add(d.hangupcause);
  add(d.callType);
  add(d.callEvent);
  add(d.callId);
  add(d.reason);
  addNumber(d.senderId);
  addNumber(d.chatId);
  addNumber(d.accountUserId);
  add(d.accountName);
  add(d.accountEmail);
  add(d.queueName);
  addNumber(d.queueId);
  add(d.calledDid);
  return out;
}

}  // namespace

std::optional<qint64> PayloadNumber::truncated() const {
  if (const auto* i = std::get_if<qint64>(&value)) return *i;
  const double d = std::trunc(std::get<double>(value));
  // The bounds are 2^63 and -2^63. The upper one is excluded because it is one more than the
  // largest qint64, the lower one is allowed because it fits exactly. Casting a double outside
  // this range is undefined behaviour.
  if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return std::nullopt;
  return static_cast<qint64>(d);
}

QString PayloadNumber::toText() const {
  if (const auto* i = std::get_if<qint64>(&value)) return QString::number(*i);
  // The JSON writer keeps the ".0" of 42.0 and the digits needed to read the same double back;
  // QString::number would by default give "42" and round to six significant digits.
  return QString::fromStdString(Json(std::get<double>(value)).dump());
}

bool PayloadNumber::operator==(const PayloadNumber& other) const {
  // Two integers are compared exactly, because as doubles neighbours above 2^53 could look equal.
  // Only a pair with a decimal in it goes through the conversion below.
  if (isInteger() && other.isInteger()) return std::get<qint64>(value) == std::get<qint64>(other.value);
  const auto asDouble = [](const PayloadNumber& n) {
    return n.isInteger() ? static_cast<double>(std::get<qint64>(n.value)) : std::get<double>(n.value);
  };
  return asDouble(*this) == asDouble(other);
}

// The multiplication relies on unsigned 32-bit wraparound. The cast to quint8 matters where char
// is signed: a byte above 127 would otherwise be sign-extended and flip the upper bits of the
// hash. The final mask clears the top bit, so the result also fits a signed 32-bit integer.
qint64 NotificationData::stableTextHash(const QString& text) {
  quint32 hash = 2166136261u;
  for (const char byte : text.toUtf8()) {
    hash ^= static_cast<quint8>(byte);
    hash *= 16777619u;
  }
  return static_cast<qint64>(hash & 0x7fffffffu);
}

// Fills the account and queue fields and the two texts first; an empty payload returns with just
// the texts given as arguments, and the other fields stay at their defaults.
NotificationData NotificationData::fromJson(const Json& payload, const std::optional<QString>& title,
                                            const std::optional<QString>& body) {
  logInfo(QStringLiteral("NotificationData.fromJson: ") + title.value_or(QStringLiteral("null")) +
          QStringLiteral(" > ") + body.value_or(QStringLiteral("null")) + QStringLiteral(" > ") +
          QString::fromStdString(payload.dump()));
  const bool empty = isEmptyPayload(payload);
  NotificationData d;
  d.accountUserId = readNumber(payload, {"account_user_id", "accountUserId", "receiver_user_id", "receiverUserId",
                                         "to_user_id", "target_user_id", "account_id"});
  d.accountName = readOptString(payload, kAccountNameKeys);
  d.accountEmail = readOptString(payload, {"account_email", "accountEmail", "receiver_email", "receiverEmail"});
  d.queueName = readOptString(payload, {"queue_name", "queueName", "call_queue_name", "callQueueName"});
  d.queueId = readNumber(payload, {"queue_id", "queueId", "call_queue_id", "callQueueId"});
  d.calledDid = readOptString(
      payload, {"called_did", "calledDid", "did_number", "didNumber", "destination_did", "to_did", "toDid", "dnid",
                "dnis", "destination", "destination_number", "to_number", "toNumber", "callee_num", "calleeNum"});
  // The argument wins, but it is sanitised before the emptiness test, so a title of "null" gives
  // way to the payload's own "title". The body follows the same rule.
  d.title = sanitizeText(title);
  if (d.title.isEmpty() && !empty) d.title = sanitizeText(readOptString(payload, "title"));
  d.body = sanitizeText(body);
  if (d.body.isEmpty() && !empty) d.body = sanitizeText(readOptString(payload, "body"));
  if (empty) return d;

  // Skips the trimming and blank test of readOptString. type and dialstatus are sanitised
  // afterwards, but call_id keeps its text form as it is, so it can be present and yet empty.
  const auto textFormOf = [&](const char* key) -> std::optional<QString> {
    const Json* value = json::find(payload, key);
    return value == nullptr ? std::nullopt : json::textForm(*value);
  };
  d.type = sanitizeText(textFormOf("type"));
  d.dialstatus = sanitizeText(textFormOf("dialstatus"));
  d.callerName = readCallerName(payload);
  d.callerNum = readCallerNum(payload);
  d.hangupcause = readOptString(payload, "hangupcause");
  d.callType = readOptString(payload, "call_type");
  d.callEvent = readOptString(payload, "call_event");
  d.callId = textFormOf("call_id");
  d.reason = readOptString(payload, "reason");
  d.senderId = readNumber(payload, "sender_id");
  d.chatId = readNumber(payload, "chat_id");
  return d;
}

// No field table here: each field is searched under a list of keys and sanitised on the way in, while the
// written form is one flat map of texts for the platform's notification payload; the two directions share no
// rule a table could hold.
Json NotificationData::toJson() const {
  // Every key written below is one that fromJson looks under, so the map can be read back. Numbers
  // travel as text: chat id 42 leaves as "42", and parseNumberText makes it an integer again.
  const auto text = [](const std::optional<QString>& v) { return v.value_or(QString()).toStdString(); };
  Json j = Json::object();
  j["title"] = title.toStdString();
  j["body"] = body.toStdString();
  j["type"] = type.toStdString();
  j["dialstatus"] = dialstatus.toStdString();
  j["caller_name"] = text(callerName);
  j["caller_num"] = text(callerNum);
  j["hangupcause"] = text(hangupcause);
  j["call_type"] = text(callType);
  j["call_event"] = text(callEvent);
  j["call_id"] = text(callId);
  j["reason"] = text(reason);
  j["sender_id"] = numberText(senderId).toStdString();
  j["chat_id"] = numberText(chatId).toStdString();
  j["account_user_id"] = numberText(accountUserId).toStdString();
  j["account_name"] = text(accountName);
  j["account_email"] = text(accountEmail);
  j["queue_name"] = text(queueName);
  j["queue_id"] = numberText(queueId).toStdString();
  j["called_did"] = text(calledDid);
  return j;
}

// Comparing the optionals tells an absent value from an empty text, as the marks in equalityText
// do. A field added to one of the two belongs in the other.
bool NotificationData::operator==(const NotificationData& o) const {
  return type == o.type && dialstatus == o.dialstatus && callerName == o.callerName && callerNum == o.callerNum &&
         hangupcause == o.hangupcause && callType == o.callType && callEvent == o.callEvent && callId == o.callId &&
         reason == o.reason && senderId == o.senderId && chatId == o.chatId && accountUserId == o.accountUserId &&
         accountName == o.accountName && accountEmail == o.accountEmail && queueName == o.queueName &&
         queueId == o.queueId && calledDid == o.calledDid;
}

qint64 NotificationData::valueHash() const {
  return stableTextHash(equalityText(*this));
}

// An absent change means keep, so a caller name or number can be replaced, even by an empty text,
// but not reset to absent.
NotificationData NotificationData::copyWith(const Changes& changes) const {
  NotificationData d = *this;
  if (changes.title) d.title = *changes.title;
  if (changes.body) d.body = *changes.body;
  if (changes.callerName) d.callerName = changes.callerName;
  if (changes.callerNum) d.callerNum = changes.callerNum;
  return d;
}

// callType is matched with its exact capitals, type in any letter case.
bool NotificationData::isCallNotification() const {
  return callType == QLatin1String("Incoming") || callType == QLatin1String("Outgoing") ||
         type.toLower() == QLatin1String("incoming");
}

namespace {

// Guards the event-based tests below, so that an event such as "ended" on an "sms" record without
// a call type is not taken for a call. Any type containing "call" qualifies.
bool isCallLike(const NotificationData& d) {
  return d.isCallNotification() || normalized(d.type).contains(QLatin1String("call"));
}

QString normalEvent(const NotificationData& d) {
  return d.callEvent.value_or(QString()).trimmed().toLower();
}

}  // namespace

// A matching type decides alone; the "missed" event counts only on a call-like record.
bool NotificationData::isMissedCallNotification() const {
  const QString t = normalized(type);
  if (t == QLatin1String("missedcall") || t == QLatin1String("missed_call")) return true;
  return normalEvent(*this) == QLatin1String("missed") && isCallLike(*this);
}

bool NotificationData::isCallAnsweredNotification() const {
  const QString t = normalized(type);
  if (t == QLatin1String("callanswered") || t == QLatin1String("call_answered")) return true;
  const QString e = normalEvent(*this);
  return (e == QLatin1String("answered") || e == QLatin1String("answer")) && isCallLike(*this);
}

// A missed call counts as ended too. Otherwise the type, the event and finally the dial status are
// tried in turn.
bool NotificationData::isCallEndedNotification() const {
  if (isMissedCallNotification()) return true;
  const QString t = normalized(type);
  if (t == QLatin1String("callended") || t == QLatin1String("call_ended")) return true;
  const QString e = normalEvent(*this);
  if ((e == QLatin1String("stop") || e == QLatin1String("ended") || e == QLatin1String("end")) && isCallLike(*this)) {
    return true;
  }
  const QString status = dialstatus.trimmed().toUpper();
  // These statuses end an incoming call but not an outgoing one: "NoAnswer" with callType
  // "Incoming" gives true, with "Outgoing" false.
  const bool unanswered =
      status == QLatin1String("CANCEL") || status == QLatin1String("NOANSWER") || status == QLatin1String("BUSY");
  return unanswered && callType != QLatin1String("Outgoing") && isCallLike(*this);
}

// An answered notification qualifies without a reason. An ended one needs one of the listed
// reasons, and normalising lets "Answered Elsewhere" match.
bool NotificationData::isAnsweredElsewhere() const {
  if (isCallAnsweredNotification()) return true;
  if (!isCallEndedNotification()) return false;
  const QString r = normalized(reason.value_or(QString()));
  return r == QLatin1String("answered_elsewhere") || r == QLatin1String("answered_other_device") ||
         r == QLatin1String("answered_on_another_device");
}

bool NotificationData::isMissedIncomingCall() const {
  // Must come before the missed test: a "missed_call" with the reason "answered_elsewhere" would
  // otherwise be reported as missed.
  if (isAnsweredElsewhere()) return false;
  if (isMissedCallNotification()) return callType != QLatin1String("Outgoing");
  if (!isCallEndedNotification()) return false;
  // An ended call counts as missed only when it is known to be incoming and was not answered.
  // "call_ended" with callType "Incoming" gives true for "CANCEL" and false for "ANSWER"; without
  // a callType it gives false.
  const bool incoming = callType == QLatin1String("Incoming") || type.trimmed().toLower() == QLatin1String("incoming");
  const QString status = dialstatus.trimmed().toUpper();
  return incoming && status != QLatin1String("ANSWER") && status != QLatin1String("ANSWERED");
}

bool NotificationData::isCallWaitingSilentNotify() const {
  return callId && callId->startsWith(QLatin1String("sip_callwaiting_"));
}

bool NotificationData::isSecondaryLineIncoming() const {
  return callId && callId->startsWith(QLatin1String("sip_secondary_"));
}

qint64 NotificationData::notificationId() const {
  // Comes first because an ended call with callType "Incoming" is also a call notification.
  // Sharing the id lets the answered or ended event act on the notification of the incoming call.
  if (isCallEndedNotification() || isCallAnsweredNotification()) return kIncomingCallNotificationId;
  if (isCallNotification()) {
    // Tested before the incoming case, since these alerts may be marked incoming too and would
    // then take the shared id from the call already shown. Their own call id keeps them apart.
    if (isQuietWhileBusyIncomingNotify()) return callId ? stableTextHash(*callId) : valueHash();
    if (callType == QLatin1String("Incoming") || type.toLower() == QLatin1String("incoming")) {
      return kIncomingCallNotificationId;
    }
    return callId ? stableTextHash(*callId) : valueHash();
  }
  if (chatId) {
    // A conversation id that does not fit an integer cannot name a notification; the value hash does.
    if (const auto id = chatId->truncated()) return *id;
  }
  // Title and body are not hashed, so two notifications that differ only in those texts get the
  // same id.
  return valueHash();
}

// Hashes the call id instead of using the shared id, so missed calls can stand side by side. An
// empty call id is passed over because all such calls would hash to the same number.
qint64 NotificationData::missedCallNotificationId() const {
  return callId && !callId->isEmpty() ? stableTextHash(*callId) : valueHash();
}

QString NotificationData::incomingReceiverLabel() const {
  if (accountName && !accountName->isEmpty()) return *accountName;
  if (accountEmail && !accountEmail->isEmpty()) return *accountEmail;
  return {};
}

// Tries the number, a name with a digit or plus sign, the first line of the body and then that of
// the title, and never returns an empty text. With no number, the name "Ann" and the body "+1 555
// 0100", the body's line is taken.
QString NotificationData::resolvedRemoteNumberForSeed() const {
  const QString number = callerNum.value_or(QString()).trimmed();
  if (!number.isEmpty()) return number;
  const QString name = callerName.value_or(QString()).trimmed();
  if (!name.isEmpty() && hasDialDigit(name)) return name;
  if (const auto line = firstNonEmptyLine(body)) return *line;
  const auto titleLine = firstNonEmptyLine(title);
  if (!titleLine) return QStringLiteral("Unknown");
  const QString lower = titleLine->toLower();
  // A generic heading names no remote party, so "Incoming call on Sales" gives "Unknown". Any
  // other title line is returned whole.
  if (lower == QLatin1String("incoming call") || lower.startsWith(QLatin1String("incoming call on"))) {
    return QStringLiteral("Unknown");
  }
  return *titleLine;
}

std::optional<QString> NotificationData::resolvedRemoteDisplayNameForSeed() const {
  return ContactPhoneUtils::preferHumanDisplayName({callerName}, callerNum);
}

// Takes the body before the title, the reverse of the order in PushTitleBody. Texts come from the
// arguments, then from the data, then from defaults by kind; for a kind no branch covers, either
// may stay empty.
PushTitleBody NotificationData::resolvePushTitleBody(const Json& data, const std::optional<QString>& body,
                                                     const std::optional<QString>& title) {
  PushTitleBody r{title.value_or(QString()).trimmed(), body.value_or(QString()).trimmed()};
  if (r.body.isEmpty()) {
    r.body = readField(data, {"body", "message", "message_body", "text", "preview", "content", "last_message"});
  }
  if (r.title.isEmpty()) {
    r.title = readField(data, {"title", "contact_name", "contactName", "sender_name", "senderName", "from_name",
                               "fromName", "name", "caller_name", "callerName"});
  }
  const QString kind = normalized(readField(data, {"type"}));
  const QString event = readField(data, {"call_event", "callEvent"}).toLower();
  const QString direction = readField(data, {"call_type", "callType"}).toLower();
  const QString caller = readField(data, {"caller_name", "callerName", "caller_num", "callerNum"});
  const auto kindIs = [&](std::initializer_list<const char*> names) {
    for (const char* n : names) {
      if (kind == QLatin1String(n)) return true;
    }
    return false;
  };
  const auto eventIs = [&](std::initializer_list<const char*> names) {
    for (const char* n : names) {
      if (event == QLatin1String(n)) return true;
    }
    return false;
  };
  // Keeps a finished call from being announced as incoming: type "incoming" with the event "stop"
  // matches no branch below and gets no default texts.
  const bool callState =
      kindIs({"callended", "call_ended", "callanswered", "call_answered", "missedcall", "missed_call"}) ||
      eventIs({"stop", "ended", "end", "missed", "answered", "answer"});
  // Fills only what is still empty, so a text from the arguments or the data outlives the
  // defaults.
  const auto fill = [&r](const QString& t, const QString& b) {
    if (r.title.isEmpty()) r.title = t;
    if (r.body.isEmpty()) r.body = b;
  };
  if (kind == QLatin1String("sms")) {
    fill(QStringLiteral("New SMS"), QStringLiteral("You have a new message"));
  } else if (kind == QLatin1String("team_chat")) {
    fill(QStringLiteral("New message"), QStringLiteral("You have a new message"));
  } else if (kind == QLatin1String("fax")) {
    fill(QStringLiteral("New fax"), QStringLiteral("Fax received"));
  } else if (kindIs({"callanswered", "call_answered"}) || eventIs({"answered", "answer"})) {
    fill(QStringLiteral("Call Answered"),
         caller.isEmpty() ? QStringLiteral("Call answered") : QStringLiteral("Call answered (") + caller + u')');
  } else if (kindIs({"missedcall", "missed_call"}) || eventIs({"missed"})) {
    fill(QStringLiteral("Missed Call"),
         caller.isEmpty() ? QStringLiteral("Missed call") : QStringLiteral("Missed call from ") + caller);
  } else if (!callState && (direction == QLatin1String("incoming") || kind == QLatin1String("incoming"))) {
    // A caller that filled the empty title moves to the body.
    if (r.title.isEmpty() || (r.body.isEmpty() && !caller.isEmpty() && r.title == caller)) {
      // With type "incoming" and caller_name "Ann" alone, the title was read as "Ann" and the body
      // is empty, so the result is "Incoming call" over "Ann". If a body was given, "Ann" stays
      // the title.
      r.title = QStringLiteral("Incoming call");
    }
    if (r.body.isEmpty()) r.body = caller.isEmpty() ? QStringLiteral("Unknown") : caller;
  }
  return r;
}

}  // namespace tolvane

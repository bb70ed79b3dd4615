/*
 * Turns replies about meetings into value records and derives the labels, links and permissions
 * shown for them. The fromJson readers share a few helpers: alias picks the first usable key, and
 * aliasedText, integer and date convert what it found, so an absent value ends as an empty text or
 * none and not as an error. ScheduledMeeting::fromJson is also the base for details and list
 * pages. Links are settled while reading, so a stored meetUrl reflects the origin configured at
 * that moment, whereas labels and permissions are worked out from the fields on each call.
 */
#include "models/meeting_model.h"

#include <initializer_list>

#include "models/meeting_links.h"

namespace tolvane {
namespace {

using KeyList = std::initializer_list<const char*>;

// The first key whose value is present and not null.
const Json* alias(const Json& object, KeyList keys) {
  // The order of the keys is their priority. Null falls through to the next key but an empty text
  // does not: a "title" of "" hides a filled "name".
  for (const char* key : keys) {
    const Json* value = json::find(object, key);
    if (!json::missing(value)) return value;
  }
  return nullptr;
}

QString trimmedValueText(const Json* value) {
  if (json::missing(value)) return {};
  // Values other than texts are rendered as well, so a join code sent as the number 123 becomes
  // "123".
  return json::textForm(*value).value_or(QString()).trimmed();
}

QString aliasedText(const Json& object, KeyList keys) {
  return trimmedValueText(alias(object, keys));
}

std::optional<qint64> integer(const Json& object, KeyList keys) {
  // alias may give a null pointer, which integerOrIntegerText reads as none.
  return json::integerOrIntegerText(alias(object, keys));
}

// A non-empty ISO 8601 text, in local time.
std::optional<DateTime> date(const Json& object, KeyList keys) {
  const Json* value = alias(object, keys);
  // The kind must be tested before get_ref, which throws on anything but a text.
  if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty()) return std::nullopt;
  const auto parsed = DateTime::parse(std::string_view(value->get_ref<const std::string&>()));
  return parsed ? std::optional<DateTime>(parsed->toLocal()) : std::nullopt;
}

bool isTrue(const Json& object, const char* key) {
  return json::flag(object, key);
}

const Json* hostObject(const Json& object) {
  const Json* host = json::find(object, "host");
  // A host sent as a plain text or number counts as no host object, so callers need only one null
  // test.
  return host != nullptr && host->is_object() ? host : nullptr;
}

QString recordingStatusOf(const Json& object) {
  // A status outranks a flag: "recording_status" of "processing" beside "has_recording" true gives
  // "processing", which hasRecording does not accept.
  const Json* value = alias(object, {"recording_status", "recordingStatus", "has_recording", "hasRecording"});
  if (value == nullptr) return {};
  if (value->is_boolean()) return value->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  // Numbers are folded into the two words that hasRecording and displayRecording know: 2 gives
  // "true", 0 and 0.0 give "false".
  if (value->is_number()) return value->get<double>() == 0 ? QStringLiteral("false") : QStringLiteral("true");
  return trimmedValueText(value);
}

// "2024-03-05 09:07 PM" in local time, whatever the locale.
QString formatDateTime(const std::optional<DateTime>& value) {
  if (!value) return {};
  const QDateTime local = value->toLocal().toQDateTime();
  const QDate d = local.date();
  const QTime t = local.time();
  // Hours 0 and 12 both show as 12, and 21 shows as 9; AM or PM is chosen from the full hour
  // below.
  const int hour12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
  return QString::number(d.year()).rightJustified(4, u'0') + u'-' + twoDigits(d.month()) + u'-' + twoDigits(d.day()) +
         u' ' + twoDigits(hour12) + u':' + twoDigits(t.minute()) + u' ' +
         (t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

bool isOneOf(const QString& value, KeyList names) {
  for (const char* name : names) {
    if (value == QLatin1String(name)) return true;
  }
  return false;
}

}  // namespace

ScheduledMeeting ScheduledMeeting::fromJson(const Json& j) {
  ScheduledMeeting m;
  m.id = integer(j, {"id"});
  m.hostUserId = integer(j, {"host_user_id"});
  const Json* host = hostObject(j);
  // The id of the host object is only a fallback for when the top level gave no integer.
  if (!m.hostUserId && host != nullptr) m.hostUserId = integer(*host, {"id"});
  if (host != nullptr) m.hostName = aliasedText(*host, {"name"});
  m.title = aliasedText(j, {"title", "name"});
  m.slug = aliasedText(j, {"slug"});
  m.joinCode = aliasedText(j, {"join_code", "joinCode"});
  const QString url = aliasedText(j, {"meet_url", "meetUrl", "meeting_link"});
  // The slug must have been read before this line, since the fallback link is built from it. The
  // join code is left out here because inviteLink adds it.
  m.meetUrl = url.isEmpty() ? meetPublicUrl(m.slug) : preferMeetOrigin(url);
  m.scheduledAt = date(j, {"scheduled_at", "scheduledAt", "starts_at", "start_at"});
  m.startedAt = date(j, {"started_at", "startedAt"});
  m.endedAt = date(j, {"ended_at", "endedAt"});
  m.durationSeconds = integer(j, {"duration_seconds", "durationSeconds"});
  m.status = aliasedText(j, {"status"});
  m.type = aliasedText(j, {"type", "meeting_type"});
  // Either spelling being true is enough, so a false under one key does not hide a true under the
  // other, as alias would.
  m.requiresPasscode = isTrue(j, "requires_passcode") || isTrue(j, "requiresPasscode");
  m.recordingStatus = recordingStatusOf(j);
  return m;
}

bool ScheduledMeeting::hasRecording() const {
  // Case is folded only for the comparison; the stored status stays as received for
  // displayRecording.
  return isOneOf(recordingStatus.trimmed().toLower(), {"ready", "true", "1", "yes"});
}

QString ScheduledMeeting::displayRecording() const {
  if (hasRecording()) return QStringLiteral("Available");
  if (isOneOf(recordingStatus.trimmed().toLower(), {"", "none", "false", "0"})) return QStringLiteral("None");
  // A state outside both lists, such as "processing", is shown as it was received.
  return recordingStatus;
}

QString ScheduledMeeting::inviteLink() const {
  // fromJson already fills meetUrl whenever there is a slug, so this branch matters for records
  // built in another way.
  if (meetUrl.isEmpty()) return slug.isEmpty() ? QString() : meetPublicUrl(slug, joinCode);
  // A link that already carries a code keeps it, even when joinCode differs, and never gets a
  // second one.
  if (joinCode.isEmpty() || meetUrl.contains(QLatin1String("join_code="))) return meetUrl;
  // With code 7, a link ending in "abc" gains "?join_code=7", while one ending in "abc?x=1" gains
  // "&join_code=7".
  return meetUrl + (meetUrl.contains(u'?') ? u'&' : u'?') + QStringLiteral("join_code=") + joinCode;
}

QString ScheduledMeeting::joinTarget() const {
  return slug.isEmpty() ? inviteLink() : slug;
}

bool ScheduledMeeting::canJoin() const {
  // Only these finished states block joining. An empty or unknown status does not, provided there
  // is a link, slug or code to join with.
  if (isOneOf(status.toLower(), {"cancelled", "canceled", "ended", "completed"})) return false;
  return !meetUrl.isEmpty() || !slug.isEmpty() || !joinCode.isEmpty();
}

bool ScheduledMeeting::canCancelAs(std::optional<qint64> userId) const {
  // All three ids must be known. Comparing the optionals directly would let an absent user match
  // an absent host.
  if (!id || !userId || !hostUserId || *userId != *hostUserId) return false;
  // An empty status counts as scheduled, in line with the last fallback of statusLabel; a state
  // not listed here refuses cancelling.
  return isOneOf(status.toLower(), {"", "scheduled", "upcoming"});
}

QString ScheduledMeeting::statusLabel() const {
  if (!status.isEmpty()) return status.toUpper();
  if (!type.isEmpty()) return type.toUpper();
  return QStringLiteral("SCHEDULED");
}

QString ScheduledMeeting::typeLabel() const {
  return type.trimmed().toUpper();
}

QString ScheduledMeeting::displayWhen() const {
  if (scheduledAt) return formatDateTime(scheduledAt);
  if (startedAt) return formatDateTime(startedAt);
  // No test is needed for the last choice, as formatDateTime gives an empty text for none.
  return formatDateTime(endedAt);
}

QString ScheduledMeeting::displayStartedWhen() const {
  return formatDateTime(startedAt);
}

QString ScheduledMeeting::displayEndedWhen() const {
  return formatDateTime(endedAt);
}

QString ScheduledMeeting::displayDuration() const {
  if (!durationSeconds || *durationSeconds <= 0) return {};
  const qint64 total = *durationSeconds;
  const qint64 h = total / 3600;
  // 3959 seconds give 1 hour and 359 / 60 = 5 minutes, shown as "1h 05m"; the seconds are dropped
  // from one hour up.
  const qint64 m = total % 3600 / 60;
  const qint64 s = total % 60;
  if (h >= 1) return QString::number(h) + QStringLiteral("h ") + twoDigits(m) + u'm';
  if (m >= 1) return QString::number(m) + QStringLiteral("m ") + twoDigits(s) + u's';
  return QString::number(s) + u's';
}

MeetingSettings MeetingSettings::fromJson(const Json* settings) {
  MeetingSettings s;
  if (settings == nullptr || !settings->is_object()) return s;
  const Json& j = *settings;
  // Serves the settings that are on by default: only the literal false turns them off, while an
  // absent key, null or the text "false" leaves them on. isTrue is its counterpart for those that
  // start off.
  const auto notFalse = [&](const char* key) {
    const Json* value = json::find(j, key);
    return !(value != nullptr && value->is_boolean() && !value->get<bool>());
  };
  s.waitingRoom = isTrue(j, "waiting_room");
  s.allowGuests = notFalse("allow_guests");
  s.allowScreenShare = notFalse("allow_screen_share");
  s.muteOnEntry = isTrue(j, "mute_on_entry");
  s.lockRoom = isTrue(j, "lock_room");
  s.recordingEnabled = isTrue(j, "recording_enabled");
  s.maxParticipants = integer(j, {"max_participants"}).value_or(50);
  return s;
}

MeetingDetail MeetingDetail::fromJson(const Json& j) {
  MeetingDetail d;
  d.meeting = ScheduledMeeting::fromJson(j);
  // find gives null when there are no settings, which MeetingSettings::fromJson answers with its
  // defaults.
  d.settings = MeetingSettings::fromJson(json::find(j, "settings"));
  if (const Json* host = hostObject(j)) {
    if (const Json* email = json::find(*host, "email"); email != nullptr && email->is_string()) {
      d.hostEmail = json::toQString(*email).trimmed();
    }
  }
  const Json* metadata = json::find(j, "metadata");
  // Once metadata is an object, only its keys count: a top-level "notes" is not consulted even if
  // metadata has none.
  const Json* notes =
      metadata != nullptr && metadata->is_object() ? alias(*metadata, {"notes", "note"}) : json::find(j, "notes");
  if (notes != nullptr && notes->is_string()) d.notes = json::toQString(*notes).trimmed();
  return d;
}

MeetingsListPage MeetingsListPage::read(const Json& entries, const Json& data, qint64 requestedPage) {
  MeetingsListPage page;
  if (entries.is_array()) {
    for (const Json& entry : entries) {
      if (entry.is_object()) page.items.append(ScheduledMeeting::fromJson(entry));
    }
  }
  // data need not be an object: find then gives null for each key and the fallbacks apply.
  page.page = integer(data, {"page"}).value_or(requestedPage);
  page.limit = integer(data, {"limit"}).value_or(20);
  page.count = integer(data, {"count"}).value_or(0);
  return page;
}

MeetingSession MeetingSession::fromJson(const Json& j) {
  MeetingSession s;
  s.meetingId = integer(j, {"id", "meeting_id", "meetingId"});
  s.hostUserId = integer(j, {"host_user_id", "hostUserId"});
  // The host object is consulted only when neither top-level key gave an integer.
  if (!s.hostUserId) {
    if (const Json* host = hostObject(j)) s.hostUserId = integer(*host, {"id"});
  }
  s.title = aliasedText(j, {"title", "name"});
  s.slug = aliasedText(j, {"slug"});
  s.joinCode = aliasedText(j, {"join_code", "joinCode"});
  // Unlike ScheduledMeeting, a session without a link is not given one built from its slug;
  // meetUrl stays empty.
  s.meetUrl = preferMeetOrigin(aliasedText(j, {"meet_url", "meetUrl", "meeting_link"}));
  const Json* settings = json::find(j, "settings");
  // The flag may sit at the top level or inside settings, and a true in either place is enough.
  s.waitingRoomEnabled =
      isTrue(j, "waiting_room") || (settings != nullptr && settings->is_object() && isTrue(*settings, "waiting_room"));
  s.role = aliasedText(j, {"role"});
  s.livekitUrl = aliasedText(j, {"livekit_url", "livekitUrl", "url", "ws_url", "wsUrl", "serverUrl", "server_url"});
  // With several tokens in one reply the earliest name listed wins, so "livekit_token" is
  // preferred to "access_token".
  s.token = aliasedText(
      j, {"livekit_token", "livekitToken", "participantToken", "participant_token", "token", "access_token", "jwt"});
  const Json* room = alias(j, {"room_name", "roomName", "room"});
  // The pointer is tested and not the text, so the slug stands in only for an absent or null name;
  // a room name sent as "" stays empty.
  s.roomName = room != nullptr ? trimmedValueText(room) : s.slug;
  return s;
}

MeetingSession MeetingSession::copyWith(const Changes& c) const {
  MeetingSession s = *this;
  // None means keep, so an id can be replaced but not cleared, whereas a text is cleared by giving
  // an empty one.
  if (c.meetingId) s.meetingId = c.meetingId;
  if (c.title) s.title = *c.title;
  if (c.waitingRoomEnabled) s.waitingRoomEnabled = *c.waitingRoomEnabled;
  if (c.role) s.role = *c.role;
  if (c.livekitUrl) s.livekitUrl = *c.livekitUrl;
  if (c.token) s.token = *c.token;
  if (c.roomName) s.roomName = *c.roomName;
  if (c.hostUserId) s.hostUserId = c.hostUserId;
  return s;
}

bool MeetingSession::isHostRole() const {
  // Only case is folded here, as fromJson has already trimmed the role.
  return isOneOf(role.toLower(), {"host", "owner", "admin"});
}

MeetingAdmission MeetingAdmission::fromJson(const Json* data) {
  MeetingAdmission a;
  if (data == nullptr || !data->is_object()) return a;
  a.admitted = isTrue(*data, "admitted");
  a.waitingRoom = isTrue(*data, "waiting_room") || isTrue(*data, "waitingRoom");
  // The session is kept as raw JSON; turning it into a MeetingSession is left to the caller.
  a.session = json::objectOrNone(*data, "session");
  return a;
}

WaitingParticipant WaitingParticipant::fromJson(const Json& j) {
  WaitingParticipant w;
  w.id = integer(j, {"id"});
  w.meetingId = integer(j, {"meeting_id", "meetingId"});
  w.userId = integer(j, {"user_id", "userId"});
  w.guestName = aliasedText(j, {"guest_name", "guestName", "name"});
  w.livekitIdentity = aliasedText(j, {"livekit_identity", "livekitIdentity", "identity"});
  w.role = aliasedText(j, {"role"});
  w.admittedAt = date(j, {"admitted_at", "admittedAt"});
  w.joinedAt = date(j, {"joined_at", "joinedAt"});
  return w;
}

QString WaitingParticipant::identity() const {
  if (!livekitIdentity.isEmpty()) return livekitIdentity;
  // User 7 gives "user-7", the same shape that displayName recognises by its prefix.
  if (userId) return QStringLiteral("user-") + QString::number(*userId);
  return {};
}

QString WaitingParticipant::displayName() const {
  if (!guestName.isEmpty()) return guestName;
  if (livekitIdentity.startsWith(QLatin1String("user-"))) {
    // 5 is the length of "user-", so "user-42" is shown as "User 42"; a bare "user-" has nothing
    // after it and is shown unchanged.
    const QString rest = livekitIdentity.mid(5);
    return rest.isEmpty() ? livekitIdentity : QStringLiteral("User ") + rest;
  }
  if (!livekitIdentity.isEmpty()) return livekitIdentity;
  // Reached only when both name and identity are empty, so the user id is the last thing to tell
  // participants apart before the general "Guest".
  return userId ? QStringLiteral("User ") + QString::number(*userId) : QStringLiteral("Guest");
}

}  // namespace tolvane

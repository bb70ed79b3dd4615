/*
 * Builds request addresses from small pieces and reads such addresses back. Longer paths extend
 * shorter ones, so a change to a base such as org() or sms() reaches what is built on it. Backend
 * paths start with a slash for the client to complete, while meetings addresses carry their origin
 * from the current configuration. The reading half finds the organisation in a path and tells
 * meetings paths from backend ones, which the REST client uses to choose a token and to judge a
 * refusal. Built paths are plain strings, so one made before a change of account keeps the old
 * organisation.
 */
#include "data_sources/api_constants.h"

#include "core/config/app_config.h"
#include "core/registry.h"
#include "data_sources/api_hooks.h"
#include "models/meeting_links.h"

#include <QRegularExpression>
#include <QUrl>

namespace tolvane {
namespace {

// Organisation 12 gives "/organization/12". Without an active one the segment is "null", which is
// not a number, so the client's authorizationFor finds no account for it.
QString org() {
  const auto id = ApiConstants::getOrganizationId();
  return QStringLiteral("/organization/") + (id ? QString::number(*id) : QStringLiteral("null"));
}

QString withoutTrailingSlash(QString origin) {
  while (origin.endsWith(QLatin1Char('/'))) origin.chop(1);
  return origin;
}

// ApiDatasource derives its meetings endpoint in the same way from its own configuration. The two
// must agree, or isMeetingsRequest would not recognise these addresses by their endpoint.
QString meetingsApi() { return withoutTrailingSlash(AppConfig::current().meetingsOrigin) + QStringLiteral("/api"); }

// Meeting 7 of organisation 12 gives the origin followed by "/api/organization/12/meetings/7".
QString orgMeeting(int id) { return meetingsApi() + org() + QStringLiteral("/meetings/") + QString::number(id); }

// A meeting code as one URI component: only letters, digits and - _ . ! ~ * ' ( ) stay as they are.
QString meet(const QString& code, const char* tail) {
  // Qt leaves letters, digits and - . _ ~ alone by default, and the second argument adds the rest.
  // A slash is encoded, so a code cannot open a further path segment: "a b/c" becomes "a%20b%2Fc".
  const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(code, QByteArrayLiteral("!*'()")));
  return meetingsApi() + QStringLiteral("/meet/") + encoded + QLatin1String(tail);
}

}  // namespace

std::optional<qint64> ApiConstants::getOrganizationId() {
  const auto* accounts = Registry::instance().find<ApiAccountAccess>();
  // Without a registered account service the answer is the same as without an active organisation.
  return accounts ? accounts->activeOrganizationId() : std::nullopt;
}

QString ApiConstants::forOrganization(const QString& path, qint64 organizationId) {
  static const QString prefix = QStringLiteral("/organization/");
  // The prefix ends in a slash, so "/organizations" does not match. Meetings addresses begin with
  // their origin and therefore come back unchanged.
  if (!path.startsWith(prefix)) return path;
  const qsizetype end = path.indexOf(QLatin1Char('/'), prefix.size());
  // For "/organization/12/sms/5" and organisation 40 the prefix is 14 long and the next slash is
  // at 16, so "/sms/5" is kept and the result is "/organization/40/sms/5". Without a further slash
  // nothing follows the new id.
  return prefix + QString::number(organizationId) + (end < 0 ? QString() : path.mid(end));
}

QString ApiConstants::sms() { return org() + QStringLiteral("/sms"); }
QString ApiConstants::smsConversation(int id) { return sms() + QLatin1Char('/') + QString::number(id); }
QString ApiConstants::smsMarkRead(int id) { return smsConversation(id) + QStringLiteral("/read"); }
QString ApiConstants::smsSend(int id) { return smsConversation(id) + QStringLiteral("/send"); }
QString ApiConstants::smsSenderEligibility() { return sms() + QStringLiteral("/sender-eligibility"); }
QString ApiConstants::teamChats() { return org() + QStringLiteral("/team-chat"); }
QString ApiConstants::teamChatUsers() { return teamChats() + QStringLiteral("/users"); }
QString ApiConstants::teamChatDetails(int id) { return teamChats() + QLatin1Char('/') + QString::number(id); }
QString ApiConstants::teamChatMarkRead(int id) { return teamChatDetails(id) + QStringLiteral("/read"); }
QString ApiConstants::teamChatSend(int id) { return teamChatDetails(id) + QStringLiteral("/send"); }
QString ApiConstants::fax() { return org() + QStringLiteral("/fax"); }
QString ApiConstants::faxConversation(int id) { return fax() + QLatin1Char('/') + QString::number(id); }
QString ApiConstants::faxMarkRead(int id) { return faxConversation(id) + QStringLiteral("/read"); }
QString ApiConstants::faxSend(int id) { return faxConversation(id) + QStringLiteral("/send"); }
// Message 9 of conversation 3 gives "/organization/12/fax/3/messages/9" in organisation 12; the
// file and retry paths extend it.
QString ApiConstants::faxMessage(int chatId, int messageId) {
  return faxConversation(chatId) + QStringLiteral("/messages/") + QString::number(messageId);
}
QString ApiConstants::faxFile(int chatId, int messageId) { return faxMessage(chatId, messageId) + QStringLiteral("/file"); }
QString ApiConstants::faxRetry(int chatId, int messageId) {
  return faxMessage(chatId, messageId) + QStringLiteral("/retry");
}
QString ApiConstants::voicemails() { return org() + QStringLiteral("/voicemail"); }
QString ApiConstants::voicemailMarkRead(int id) {
  return voicemails() + QLatin1Char('/') + QString::number(id) + QStringLiteral("/mark-read");
}
QString ApiConstants::voicemailMarkAllRead() { return voicemails() + QStringLiteral("/mark-all-read"); }
QString ApiConstants::voicemailTranscribe(int id, int mediaId) {
  return voicemails() + QLatin1Char('/') + QString::number(id) + QStringLiteral("/media/") + QString::number(mediaId) +
         QStringLiteral("/transcribe");
}
QString ApiConstants::cdr() { return org() + QStringLiteral("/cdr"); }
QString ApiConstants::cdrDetail(int id) { return cdr() + QLatin1Char('/') + QString::number(id); }
QString ApiConstants::didWebhook() { return org() + QStringLiteral("/webhook/dispatch"); }
QString ApiConstants::contacts() { return org() + QStringLiteral("/contact"); }
QString ApiConstants::notes() { return org() + QStringLiteral("/note"); }
QString ApiConstants::noteById(int id) { return notes() + QLatin1Char('/') + QString::number(id); }
QString ApiConstants::calendarEvents() { return org() + QStringLiteral("/calendar-event"); }
QString ApiConstants::calendarEventById(int id) { return calendarEvents() + QLatin1Char('/') + QString::number(id); }
QString ApiConstants::calendarMemberAvailability() { return calendarEvents() + QStringLiteral("/member-availability"); }
QString ApiConstants::preferences() { return org() + QStringLiteral("/preferences"); }
QString ApiConstants::preferencesVisibleSettings() { return preferences() + QStringLiteral("/visible-settings"); }
QString ApiConstants::voicemailDistributionCandidates() {
  return preferences() + QStringLiteral("/voicemail-distribution/candidates");
}
QString ApiConstants::voicemailGreeting() { return preferences() + QStringLiteral("/voicemail-greeting"); }

// A full address, unlike the backend paths above; the client's resolve() sees its scheme and does
// not put the backend base in front.
QString ApiConstants::meetingsList() { return meetingsApi() + org() + QStringLiteral("/meetings"); }
QString ApiConstants::meetingsInstant() { return meetingsList() + QStringLiteral("/instant"); }
QString ApiConstants::meetingsSchedule() { return meetingsList() + QStringLiteral("/schedule"); }
QString ApiConstants::meetingsDetail(int id) { return orgMeeting(id); }
QString ApiConstants::meetingsWaiting(int id) { return orgMeeting(id) + QStringLiteral("/waiting"); }
QString ApiConstants::meetingsCancel(int id) { return orgMeeting(id) + QStringLiteral("/cancel"); }
QString ApiConstants::meetingsComplete(int id) { return orgMeeting(id) + QStringLiteral("/complete"); }
QString ApiConstants::meetingsAdmit(int id) { return orgMeeting(id) + QStringLiteral("/participants/admit"); }
QString ApiConstants::meetingsRecordingStart(int id) { return orgMeeting(id) + QStringLiteral("/recording/start"); }
QString ApiConstants::meetingsRecordingStop(int id) { return orgMeeting(id) + QStringLiteral("/recording/stop"); }
QString ApiConstants::meetingsRecordingUrl(int id) { return orgMeeting(id) + QStringLiteral("/recording/url"); }
// The addresses made by meet() name no organisation, so the client falls back on the active
// account's token for them.
QString ApiConstants::meetJoin(const QString& code) { return meet(code, "/join"); }
QString ApiConstants::meetJoinHost(const QString& code) { return meet(code, "/join/host"); }
QString ApiConstants::meetExchange(const QString& code) { return meet(code, "/exchange"); }
QString ApiConstants::meetAdmission(const QString& code) { return meet(code, "/admission"); }
QString ApiConstants::meetLeave(const QString& code) { return meet(code, "/leave"); }
QString ApiConstants::meetInfo(const QString& code) { return meet(code, "/info"); }

bool ApiConstants::isMeetingsApiPath(const QString& pathUnderApi) {
  // The closing group keeps "meetings" a whole segment: "/organization/12/meetings" and
  // "/organization/12/meetings/7" match, "/organization/12/meetings-old" does not.
  static const QRegularExpression meetings(QStringLiteral("^/(meet/|organization/[^/]+/meetings(/|$))"));
  return meetings.match(pathUnderApi).hasMatch();
}

std::optional<QString> ApiConstants::organizationOfApiPath(const QString& pathUnderApi) {
  static const QString prefix = QStringLiteral("/organization/");
  if (!pathUnderApi.startsWith(prefix)) return std::nullopt;
  const qsizetype end = pathUnderApi.indexOf(QLatin1Char('/'), prefix.size());
  // In "/organization/12/sms" the slash after the id is at 16, so two characters are taken from
  // 14: "12". A length of -1 takes the rest of the path. The text may be empty or "null"; the
  // caller must check that it is a number.
  return pathUnderApi.mid(prefix.size(), end < 0 ? -1 : end - prefix.size());
}

// The qualification matters: the bare name would find this member and recurse.
bool ApiConstants::isMeetHost(const QString& host) { return tolvane::isMeetHost(host); }

QString ApiConstants::meetPublicUrl(const QString& slug, const QString& joinCode) {
  return tolvane::meetPublicUrl(slug, joinCode);
}

QString ApiConstants::preferMeetOrigin(const QString& url) { return tolvane::preferMeetOrigin(url); }

}  // namespace tolvane

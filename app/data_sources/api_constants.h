#pragma once

// The REST paths of the backend and the meetings endpoint. Backend paths are relative to the REST client's
// base address; meetings paths are full addresses on the meetings origin. {org} is the organisation of the
// signed-in user in the interface, read each time a path is built ("null" without one).

#include <QString>

#include <optional>

namespace tolvane {

class ApiConstants {
 public:
  static std::optional<qint64> getOrganizationId();
  // A path of this table moved to another organisation (acting for another signed-in account); paths
  // outside "/organization/{org}" come back unchanged.
  static QString forOrganization(const QString& path, qint64 organizationId);

  static QString sms();
  static QString smsConversation(qint64 id);
  static QString smsMarkRead(qint64 id);
  static QString smsSend(qint64 id);
  static QString smsSenderEligibility();
  static QString teamChats();
  static QString teamChatUsers();
  static QString teamChatDetails(qint64 id);
  static QString teamChatMarkRead(qint64 id);
  static QString teamChatSend(qint64 id);
  static QString fax();
  static QString faxConversation(qint64 id);
  static QString faxMarkRead(qint64 id);
  static QString faxSend(qint64 id);
  static QString faxMessage(qint64 chatId, qint64 messageId);
  static QString faxFile(qint64 chatId, qint64 messageId);
  static QString faxRetry(qint64 chatId, qint64 messageId);
  static QString voicemails();
  static QString voicemailMarkRead(qint64 id);
  static QString voicemailMarkAllRead();
  static QString voicemailTranscribe(qint64 id, qint64 mediaId);
  static QString cdr();
  static QString cdrs() { return cdr(); }
  static QString cdrDetail(qint64 id);
  static QString didWebhook();
  static QString contacts();
  static QString notes();
  static QString noteById(qint64 id);
  static QString calendarEvents();
  static QString calendarEventById(qint64 id);
  static QString calendarMemberAvailability();
  static QString preferences();
  static QString preferencesVisibleSettings();
  static QString voicemailDistributionCandidates();
  static QString voicemailGreeting();

  static QString meetingsList();
  static QString meetingsInstant();
  static QString meetingsSchedule();
  static QString meetingsDetail(qint64 id);
  static QString meetingsWaiting(qint64 id);
  static QString meetingsCancel(qint64 id);
  static QString meetingsComplete(qint64 id);
  static QString meetingsAdmit(qint64 id);
  static QString meetingsRecordingStart(qint64 id);
  static QString meetingsRecordingStop(qint64 id);
  static QString meetingsRecordingUrl(qint64 id);
  static QString meetJoin(const QString& code);
  static QString meetJoinHost(const QString& code);
  static QString meetExchange(const QString& code);
  static QString meetAdmission(const QString& code);
  static QString meetLeave(const QString& code);
  static QString meetInfo(const QString& code);

  // A path below the meetings endpoint's "/api" that belongs to the meetings site: what tells the two apart
  // when the backend and the meetings site share one origin.
  static bool isMeetingsApiPath(const QString& pathUnderApi);
  // The organisation a path below either endpoint's "/api" names ("/organization/{org}/..."), as written;
  // absent for a path outside any organisation.
  static std::optional<QString> organizationOfApiPath(const QString& pathUnderApi);
  // The meetings origin's host or the staging meetings host, with or without "www.", any case.
  static bool isMeetHost(const QString& host);
  // The public link of a meeting; empty for a blank slug.
  static QString meetPublicUrl(const QString& slug, const QString& joinCode = {});
  // A meeting link on the staging host or a "www." host moved to the meetings origin; other texts trimmed.
  static QString preferMeetOrigin(const QString& url);
};

}  // namespace tolvane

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
  static QString smsConversation(int id);
  static QString smsMarkRead(int id);
  static QString smsSend(int id);
  static QString smsSenderEligibility();
  static QString teamChats();
  static QString teamChatUsers();
  static QString teamChatDetails(int id);
  static QString teamChatMarkRead(int id);
  static QString teamChatSend(int id);
  static QString fax();
  static QString faxConversation(int id);
  static QString faxMarkRead(int id);
  static QString faxSend(int id);
  static QString faxMessage(int chatId, int messageId);
  static QString faxFile(int chatId, int messageId);
  static QString faxRetry(int chatId, int messageId);
  static QString voicemails();
  static QString voicemailMarkRead(int id);
  static QString voicemailMarkAllRead();
  static QString voicemailTranscribe(int id, int mediaId);
  static QString cdr();
  static QString cdrs() { return cdr(); }
  static QString cdrDetail(int id);
  static QString didWebhook();
  static QString contacts();
  static QString notes();
  static QString noteById(int id);
  static QString calendarEvents();
  static QString calendarEventById(int id);
  static QString calendarMemberAvailability();
  static QString preferences();
  static QString preferencesVisibleSettings();
  static QString voicemailDistributionCandidates();
  static QString voicemailGreeting();

  static QString meetingsList();
  static QString meetingsInstant();
  static QString meetingsSchedule();
  static QString meetingsDetail(int id);
  static QString meetingsWaiting(int id);
  static QString meetingsCancel(int id);
  static QString meetingsComplete(int id);
  static QString meetingsAdmit(int id);
  static QString meetingsRecordingStart(int id);
  static QString meetingsRecordingStop(int id);
  static QString meetingsRecordingUrl(int id);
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

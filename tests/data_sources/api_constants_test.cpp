/*
 * Checks how request paths and meeting links are built from two pieces of shared state: the
 * current AppConfig, which gives the origins and hosts, and the fake accounts, which give the
 * active organisation. The fixture sets both before a test builds its paths and puts the old
 * config back afterwards. Backend paths are expected without an origin, meetings paths as full
 * addresses. The remaining tests move a path to another organisation, recognise the meetings hosts
 * and rewrite links to the configured one.
 */
#include "data_sources/api_constants.h"

#include "core/config/app_config.h"
#include "data_sources/api_fakes.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

class ApiConstantsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The current config is shared by the whole process. Without putting it back, tests that run
    // later would build their addresses from the hosts below.
    saved_ = AppConfig::current();
    AppConfig c;
    c.backendOrigin = QStringLiteral("https://api.example.test");
    c.meetingsOrigin = QStringLiteral("https://meet.example.test");
    c.stagingMeetingsHost = QStringLiteral("meet-staging.example.test");
    AppConfig::setCurrent(c);
    // This is the 7 in the expected paths; it is read when a path is built, so a test can still
    // change or clear it.
    fakes_.accounts->organization = 7;
  }
  void TearDown() override { AppConfig::setCurrent(saved_); }

  AppConfig saved_;
  // The path functions take no accounts argument and find the organisation through these fakes, so
  // the fakes have to live as long as the test builds paths.
  test::ApiFakes fakes_;
};

TEST_F(ApiConstantsTest, BackendPathsCarryTheActiveOrganisation) {
  // The paths are built while this list is filled, not in the loop. Calls with two ids use
  // different numbers, such as 4 and 9 or 5 and 6, so swapped arguments would show.
  const std::pair<QString, const char*> cases[] = {
      {ApiConstants::sms(), "/organization/7/sms"},
      {ApiConstants::smsConversation(12), "/organization/7/sms/12"},
      {ApiConstants::smsMarkRead(12), "/organization/7/sms/12/read"},
      {ApiConstants::smsSend(12), "/organization/7/sms/12/send"},
      {ApiConstants::smsSenderEligibility(), "/organization/7/sms/sender-eligibility"},
      {ApiConstants::teamChats(), "/organization/7/team-chat"},
      {ApiConstants::teamChatUsers(), "/organization/7/team-chat/users"},
      {ApiConstants::teamChatDetails(3), "/organization/7/team-chat/3"},
      {ApiConstants::teamChatMarkRead(3), "/organization/7/team-chat/3/read"},
      {ApiConstants::teamChatSend(3), "/organization/7/team-chat/3/send"},
      {ApiConstants::fax(), "/organization/7/fax"},
      {ApiConstants::faxConversation(4), "/organization/7/fax/4"},
      {ApiConstants::faxMarkRead(4), "/organization/7/fax/4/read"},
      {ApiConstants::faxSend(4), "/organization/7/fax/4/send"},
      {ApiConstants::faxMessage(4, 9), "/organization/7/fax/4/messages/9"},
      {ApiConstants::faxFile(4, 9), "/organization/7/fax/4/messages/9/file"},
      {ApiConstants::faxRetry(4, 9), "/organization/7/fax/4/messages/9/retry"},
      {ApiConstants::voicemails(), "/organization/7/voicemail"},
      {ApiConstants::voicemailMarkRead(5), "/organization/7/voicemail/5/mark-read"},
      {ApiConstants::voicemailMarkAllRead(), "/organization/7/voicemail/mark-all-read"},
      {ApiConstants::voicemailTranscribe(5, 6), "/organization/7/voicemail/5/media/6/transcribe"},
      {ApiConstants::cdr(), "/organization/7/cdr"},
      {ApiConstants::cdrs(), "/organization/7/cdr"},
      {ApiConstants::cdrDetail(8), "/organization/7/cdr/8"},
      {ApiConstants::didWebhook(), "/organization/7/webhook/dispatch"},
      {ApiConstants::contacts(), "/organization/7/contact"},
      {ApiConstants::notes(), "/organization/7/note"},
      {ApiConstants::noteById(2), "/organization/7/note/2"},
      {ApiConstants::calendarEvents(), "/organization/7/calendar-event"},
      {ApiConstants::calendarEventById(2), "/organization/7/calendar-event/2"},
      {ApiConstants::calendarMemberAvailability(), "/organization/7/calendar-event/member-availability"},
      {ApiConstants::preferences(), "/organization/7/preferences"},
      {ApiConstants::preferencesVisibleSettings(), "/organization/7/preferences/visible-settings"},
      {ApiConstants::voicemailDistributionCandidates(), "/organization/7/preferences/voicemail-distribution/candidates"},
      {ApiConstants::voicemailGreeting(), "/organization/7/preferences/voicemail-greeting"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(path, QString::fromLatin1(expected));
}

TEST_F(ApiConstantsTest, MeetingsPathsAreFullAddressesOnTheMeetingsOrigin) {
  // The /api part is already in these addresses, unlike in the backend paths, which begin at
  // /organization.
  const QString api = QStringLiteral("https://meet.example.test/api");
  // A meeting code is encoded as a single path segment. In "a b/c" the slash becomes %2F and so
  // cannot start a new segment; in the last row é becomes its two UTF-8 bytes %C3%A9 and "?"
  // becomes %3F, while -_.!~*'() stay as they are.
  const std::pair<QString, QString> cases[] = {
      {ApiConstants::meetingsList(), api + "/organization/7/meetings"},
      {ApiConstants::meetingsInstant(), api + "/organization/7/meetings/instant"},
      {ApiConstants::meetingsSchedule(), api + "/organization/7/meetings/schedule"},
      {ApiConstants::meetingsDetail(3), api + "/organization/7/meetings/3"},
      {ApiConstants::meetingsWaiting(3), api + "/organization/7/meetings/3/waiting"},
      {ApiConstants::meetingsCancel(3), api + "/organization/7/meetings/3/cancel"},
      {ApiConstants::meetingsComplete(3), api + "/organization/7/meetings/3/complete"},
      {ApiConstants::meetingsAdmit(3), api + "/organization/7/meetings/3/participants/admit"},
      {ApiConstants::meetingsRecordingStart(3), api + "/organization/7/meetings/3/recording/start"},
      {ApiConstants::meetingsRecordingStop(3), api + "/organization/7/meetings/3/recording/stop"},
      {ApiConstants::meetingsRecordingUrl(3), api + "/organization/7/meetings/3/recording/url"},
      {ApiConstants::meetJoin(QStringLiteral("a b/c")), api + "/meet/a%20b%2Fc/join"},
      {ApiConstants::meetJoinHost(QStringLiteral("x")), api + "/meet/x/join/host"},
      {ApiConstants::meetExchange(QStringLiteral("x")), api + "/meet/x/exchange"},
      {ApiConstants::meetAdmission(QStringLiteral("x")), api + "/meet/x/admission"},
      {ApiConstants::meetLeave(QStringLiteral("x")), api + "/meet/x/leave"},
      {ApiConstants::meetInfo(QStringLiteral("-_.!~*'()é?")), api + "/meet/-_.!~*'()%C3%A9%3F/info"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(path, expected);
}

TEST_F(ApiConstantsTest, WithoutASignedInUserTheOrganisationReadsNull) {
  fakes_.accounts->organization.reset();
  EXPECT_FALSE(ApiConstants::getOrganizationId());
  // No organisation is not a failure here: the path is still built, with the word null where the
  // number goes. A caller that needs a real organisation has to ask for the id first.
  EXPECT_EQ(ApiConstants::sms(), QStringLiteral("/organization/null/sms"));
}

TEST_F(ApiConstantsTest, PathsMoveToAnotherAccountsOrganisation) {
  // Only the organisation's own number changes. The 42 in sms/42/read stays, a path that ends
  // right after the id works too, and /auth/me has no organisation and comes back as it was.
  const std::pair<QString, QString> cases[] = {
      {ApiConstants::forOrganization(ApiConstants::smsMarkRead(42), 8), "/organization/8/sms/42/read"},
      {ApiConstants::forOrganization(ApiConstants::teamChats(), 12), "/organization/12/team-chat"},
      {ApiConstants::forOrganization(QStringLiteral("/organization/7"), 8), "/organization/8"},
      {ApiConstants::forOrganization(QStringLiteral("/auth/me"), 8), "/auth/me"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(path, expected);
  fakes_.accounts->organization.reset();
  // The word null is replaced like a number, so a path built with nobody signed in can still be
  // moved.
  EXPECT_EQ(ApiConstants::forOrganization(ApiConstants::sms(), 8), QStringLiteral("/organization/8/sms"));
}

TEST_F(ApiConstantsTest, MeetHostsAreTheMeetingsAndStagingHostsWithOrWithoutWww) {
  const std::pair<const char*, bool> cases[] = {
      {"meet.example.test", true},         {"MEET.Example.test", true}, {"www.meet.example.test", true},
      {"meet-staging.example.test", true}, {"www.meet-staging.example.test", true},
      {"api.example.test", false},         {"example.test", false},     {"", false},
      {"evil-meet.example.test", false},
  };
  for (const auto& [host, expected] : cases) EXPECT_EQ(ApiConstants::isMeetHost(QString::fromLatin1(host)), expected) << host;
}

TEST_F(ApiConstantsTest, PublicMeetingLinks) {
  // A blank code gives no link at all, while a blank join code below is just left out of the link.
  // Both values are trimmed before use.
  EXPECT_EQ(ApiConstants::meetPublicUrl(QStringLiteral("   ")), QString());
  EXPECT_EQ(ApiConstants::meetPublicUrl(QStringLiteral(" abc-def "), QStringLiteral("   ")),
            QStringLiteral("https://meet.example.test/abc-def"));
  EXPECT_EQ(ApiConstants::meetPublicUrl(QStringLiteral("abc"), QStringLiteral(" 123 ")),
            QStringLiteral("https://meet.example.test/abc?join_code=123"));
}

TEST_F(ApiConstantsTest, PreferMeetOriginMovesOnlyOtherMeetHosts) {
  // A link on the www or staging host moves to the meetings host and becomes https, keeping its
  // path, query, fragment and port: the :8443 survives. A link already on the meetings host keeps
  // its spelling, capitals included. Other hosts and texts that are no link lose only their outer
  // spaces.
  const std::pair<const char*, const char*> cases[] = {
      {"  https://meet.example.test/r/abc?x=1  ", "https://meet.example.test/r/abc?x=1"},
      {"https://MEET.EXAMPLE.TEST/r/abc", "https://MEET.EXAMPLE.TEST/r/abc"},
      {"https://www.meet.example.test/r/abc?join_code=9", "https://meet.example.test/r/abc?join_code=9"},
      {"http://meet-staging.example.test/r/abc#top", "https://meet.example.test/r/abc#top"},
      {"https://www.meet-staging.example.test:8443/r", "https://meet.example.test:8443/r"},
      {" https://other.example.test/r ", "https://other.example.test/r"},
      {"not a link", "not a link"},
      {"   ", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ApiConstants::preferMeetOrigin(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
  EXPECT_FALSE(ApiConstants::isMeetHost(QStringLiteral("api.example.test")));
}

}  // namespace
}  // namespace tolvane

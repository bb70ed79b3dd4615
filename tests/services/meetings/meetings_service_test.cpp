// The meetings endpoint's client against the backend double: the shapes a list may come in, the paging
// numbers, the schedule body, and the calls whose failures never reach the caller.
#include "core/exception/data_exception.h"
#include "core/config/app_config.h"
#include "data_sources/api_datasource.h"
#include "doubles/backend/backend_double.h"
#include "services/meetings/meetings_service.h"
#include "services/messaging/messaging_environment.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::awaitSync;
using test::messagingAccount;

// The 7 is the organization of the account signed in by SetUp; the two have to change together.
const std::string kMeetings = "/api/organization/7/meetings";

// For id 1 this gives the title "Meeting 1" and the slug "s1".
Json meetingJson(int id) { return {{"id", id}, {"title", "Meeting " + std::to_string(id)}, {"slug", "s" + std::to_string(id)}}; }

class MeetingsServiceTest : public ::testing::Test {
 protected:
  // The configuration and the data source both point at the double before a test makes its first
  // call. The time zone is set to UTC so that results do not depend on the machine's own.
  void SetUp() override {
    qputenv("TZ", "UTC");
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    // The meetings addresses are built from the program's configuration.
    AppConfig::setCurrent(backend.config());
    Registry::instance().put<ApiDatasource>(new ApiDatasource(backend.config()), {}, RegistryScope::Process);
    // User 101 in organization 7: the paths and the expected host id in the tests rest on these
    // numbers.
    env.signIn({messagingAccount(101, 7, "tok-avery-1", {QStringLiteral("meeting.read")})});
  }
  // Undoes the process-wide parts of SetUp, so that later tests do not reach a double that is
  // gone.
  void TearDown() override {
    Registry::instance().remove<ApiDatasource>();
    AppConfig::setCurrent(savedConfig);
  }

  // Scripts an answer before the call that will need it. Tests that script nothing, such as the
  // schedule body one, work with the double's own answers.
  void reply(const std::string& path, const Json& json, int status = 200) {
    backend.script({{"path", path}, {"origin", "meetings"}, {"status", status}, {"json", json}});
  }

  // Read while the fixture is being built, thus before SetUp replaces the configuration.
  AppConfig savedConfig = AppConfig::current();
  test::BackendDouble backend;
  test::MessagingEnvironment env;
  MeetingsService service;
};

TEST_F(MeetingsServiceTest, EveryListShapeGivesTheSameMeetings) {
  // The text between the two meetings is no object and must be skipped without losing the row
  // after it: three entries, two items.
  const Json rows = {meetingJson(1), "not a meeting", meetingJson(2)};
  const Json shapes[] = {rows,
                         {{"data", rows}},
                         {{"data", {{"rows", rows}}}},
                         {{"data", {{"data", rows}}}},
                         {{"rows", rows}}};
  for (const Json& shape : shapes) {
    reply(kMeetings, shape);
    const MeetingsListPage page = awaitSync(service.listPastMeetings(2));
    ASSERT_EQ(page.items.size(), 2) << shape.dump();
    EXPECT_EQ(page.items[0].id, 1);
    EXPECT_EQ(page.items[1].id, 2);
  }
  // A reply with no list anywhere in it gives an empty page and not a failure.
  const Json others[] = {Json("rows"), Json(42), Json::object(), Json{{"data", "x"}}, Json{{"data", {{"rows", 1}}}}};
  for (const Json& other : others) {
    reply(kMeetings, other);
    EXPECT_TRUE(awaitSync(service.listPastMeetings(1)).items.isEmpty()) << other.dump();
  }
  // The first request recorded is the first shape's, which asked for page 2; the calls for the
  // other replies asked for page 1. The limit of 20 was not passed by the test and is the
  // service's default.
  const Json request = backend.requestsTo(QString::fromStdString(kMeetings)).front();
  EXPECT_EQ(request["origin"], "meetings");
  EXPECT_EQ(request["query"]["page"], Json({"2"}));
  EXPECT_EQ(request["query"]["limit"], Json({"20"}));
  EXPECT_EQ(request["query"]["status"], Json({"past"}));
}

TEST_F(MeetingsServiceTest, CountPageAndLimitAreReadFromNumbersOrNumericTexts) {
  struct Case {
    Json data;
    qint64 page, limit, count;
  };
  // Numbers and numeric texts both count. In the last row "many", 2.5 and null are all unusable,
  // so the page falls back to the one asked for, the limit to 20 and the count to 0.
  const Case cases[] = {
      {{{"rows", Json::array()}, {"count", "45"}, {"page", "2"}, {"limit", "20"}}, 2, 20, 45},
      {{{"rows", Json::array()}, {"count", 45}, {"page", 3}, {"limit", 10}}, 3, 10, 45},
      {{{"rows", Json::array()}}, 4, 20, 0},
      {{{"rows", Json::array()}, {"count", "many"}, {"page", 2.5}, {"limit", nullptr}}, 4, 20, 0},
  };
  for (const Case& c : cases) {
    reply(kMeetings, {{"data", c.data}});
    // Page 4 is asked for because no row replies with it, so a 4 in the result can only be the
    // fallback.
    const MeetingsListPage page = awaitSync(service.listPastMeetings(4));
    EXPECT_EQ(page.page, c.page) << c.data.dump();
    EXPECT_EQ(page.limit, c.limit) << c.data.dump();
    EXPECT_EQ(page.count, c.count) << c.data.dump();
  }
}

TEST_F(MeetingsServiceTest, TheScheduleBodyIsSentInOrderWithTheTimeInUtc) {
  MeetingScheduleRequest request;
  request.title = QStringLiteral("  Planning  ");
  // 15:30 at two hours ahead of UTC has to be sent as 13:30Z.
  request.scheduledAt = DateTime::fromQDateTime(QDateTime(QDate(2030, 5, 6), QTime(15, 30), QTimeZone(3600 * 2)));
  request.passcode = QStringLiteral("1234");
  // Covers an invite with both fields, one with only a user id and one with only an address. The
  // missing parts are still sent, as an empty text and as null.
  request.invites = {{QStringLiteral("eli@example.test"), 304}, {QString(), 305}, {QStringLiteral("x@y.z"), std::nullopt}};
  request.waitingRoom = true;
  // Only two of the settings are chosen here; the expected body shows that the remaining ones are
  // sent with their defaults and not left out.
  request.maxParticipants = 12;
  const ScheduledMeeting meeting = awaitSync(service.scheduleMeeting(request));
  EXPECT_EQ(meeting.title, "Planning");
  ASSERT_TRUE(meeting.id.has_value());

  const Json sent = backend.requestsTo(QString::fromStdString(kMeetings + "/schedule")).front()["json"];
  const Json expected = Json::parse(R"({"title":"Planning","scheduled_at":"2030-05-06T13:30:00.000Z","passcode":"1234",
    "invites":[{"email":"eli@example.test","user_id":304},{"email":"","user_id":305},{"email":"x@y.z","user_id":null}],
    "settings":{"waiting_room":true,"allow_guests":true,"allow_screen_share":true,"mute_on_entry":false,
                "max_participants":12}})");
  // Comparing the complete texts also catches an extra key or a number sent as text.
  EXPECT_EQ(sent.dump(), expected.dump());
}

TEST_F(MeetingsServiceTest, AScheduleReplyWithoutAnObjectGivesTheMeetingAsAskedFor) {
  // The call succeeded, but the reply has no object to read a meeting from. The result is then
  // built from the request: trimmed title, time in local form and no id.
  reply(kMeetings + "/schedule", Json::array(), 201);
  MeetingScheduleRequest request;
  request.title = QStringLiteral(" Review ");
  request.scheduledAt = DateTime::fromQDateTime(QDateTime(QDate(2030, 5, 6), QTime(9, 0), QTimeZone::utc()));
  const ScheduledMeeting meeting = awaitSync(service.scheduleMeeting(request));
  EXPECT_EQ(meeting.title, "Review");
  EXPECT_FALSE(meeting.id.has_value());
  EXPECT_EQ(meeting.scheduledAt, request.scheduledAt.toLocal());
}

// The first reply brings a message, which is passed on word for word. The second has a success
// status but no credentials to join with, which counts as a failure too and gets the operation's
// own text and code -1.
TEST_F(MeetingsServiceTest, FailuresCarryTheServersTextOrTheOperationsOwn) {
  reply(kMeetings, {{"message", "Meetings are switched off"}}, 403);
  try {
    awaitSync(service.listUpcomingMeetings());
    // Reached only if the call did not throw; without it, a missing failure would pass unnoticed.
    ADD_FAILURE() << "no failure";
  } catch (const DataException& e) {
    EXPECT_EQ(e.message(), "Meetings are switched off");
  }
  reply(kMeetings + "/instant", {{"data", {{"title", "no credentials"}}}}, 201);
  try {
    awaitSync(service.createInstantMeeting(QStringLiteral("Instant Meeting")));
    ADD_FAILURE() << "no failure";
  } catch (const DataException& e) {
    EXPECT_EQ(e.message(), "Could not start meeting");
    EXPECT_EQ(e.code(), -1);
  }
}

TEST_F(MeetingsServiceTest, AnInstantMeetingIsHostedByTheSignedInUser) {
  // Nothing is scripted, so the double's own answer is used; the host id must match the account
  // from SetUp.
  const MeetingSession session = awaitSync(service.createInstantMeeting(QStringLiteral("Instant Meeting")));
  EXPECT_EQ(session.role, "host");
  EXPECT_EQ(session.hostUserId, 101);
  EXPECT_TRUE(session.hasLiveKitCredentials());
}

TEST_F(MeetingsServiceTest, RecordingAnswersAndTheRecordingLink) {
  const std::string base = kMeetings + "/9/recording";
  // A reply that does not mention the recording state is taken to confirm what was asked for, so
  // true comes back. An explicit recording_active of false in the next reply overrides the
  // request.
  reply(base + "/start", {{"data", Json::object()}});
  EXPECT_TRUE(awaitSync(service.setRecording(9, true)));
  reply(base + "/start", {{"data", {{"recording_active", false}}}});
  EXPECT_FALSE(awaitSync(service.setRecording(9, true)));
  // A blank link counts as none and throws. The reply after it shows that the url may also stand
  // outside "data" and is trimmed.
  reply(base + "/url", {{"data", {{"url", "   "}}}});
  EXPECT_THROW(awaitSync(service.getMeetingRecordingUrl(9)), DataException);
  reply(base + "/url", {{"url", " https://media.example.test/r.mp4 "}});
  EXPECT_EQ(awaitSync(service.getMeetingRecordingUrl(9)), "https://media.example.test/r.mp4");
}

// The two fallbacks are opposites: a blank meeting name admits at once without a request, while a
// failed check does not admit and sends the guest to the waiting room.
TEST_F(MeetingsServiceTest, AdmissionChecksFallBackWithoutAskingOrOnFailure) {
  // Counted before the call, so that an unchanged number proves nothing was sent.
  const auto before = backend.requests().size();
  EXPECT_TRUE(awaitSync(service.checkAdmission(QStringLiteral("  "))).admitted);
  EXPECT_EQ(backend.requests().size(), before) << "no meeting to ask about";

  reply("/api/meet/abc/admission", {{"message", "down"}}, 503);
  const MeetingAdmission refused = awaitSync(service.checkAdmission(QStringLiteral("abc"), QStringLiteral("guest-1"),
                                                                   QStringLiteral("proof"), false));
  EXPECT_FALSE(refused.admitted);
  EXPECT_TRUE(refused.waitingRoom);
  const Json request = backend.requestsTo(QStringLiteral("/api/meet/abc/admission")).back();
  // The guest's proof travels in a header of its own, and with false as the last argument the
  // signed-in user's authorization is not sent along.
  EXPECT_EQ(request["headers"].value("X-Meet-Join-Proof", ""), "proof");
  EXPECT_FALSE(request["headers"].contains("Authorization"));
  EXPECT_EQ(request["query"]["identity"], Json({"guest-1"}));
}

}  // namespace
}  // namespace tolvane

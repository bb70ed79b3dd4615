// Meeting list, detail, session, admission and waiting-room records with their derived texts.
#include <gtest/gtest.h>

#include <QLocale>

#include "core/config/app_config.h"
#include "fixtures.h"
#include "models/meeting_model.h"

using namespace tolvane;
using tolvane::test::loadRecordFixture;

namespace {

// The configuration and the default locale are shared by the whole process. SetUp saves both
// before changing them and TearDown puts them back, so tests that run later see the values they
// expect.
class MeetingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousConfig_ = AppConfig::current();
    // The test configuration starts as a copy, so settings other than the two meeting hosts keep
    // their current values.
    AppConfig config = previousConfig_;
    config.meetingsOrigin = QStringLiteral("https://meet.example.test");
    config.stagingMeetingsHost = QStringLiteral("staging-meet.example.test");
    AppConfig::setCurrent(config);
    previousLocale_ = QLocale();
    // The locale is fixed because the derived texts below contain AM and PM.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    fixture_ = loadRecordFixture(QStringLiteral("meetings.json"));
  }
  void TearDown() override {
    AppConfig::setCurrent(previousConfig_);
    QLocale::setDefault(previousLocale_);
  }
  QList<ScheduledMeeting> listItems() const {
    // The list object is passed twice, once through its "items" and once whole for the paging
    // values; the last argument is the page to use when none is given.
    const Json& data = fixture_["list"]["data"];
    return MeetingsListPage::read(data["items"], data, 1).items;
  }

  // As a member, the zone is set before SetUp runs and is restored only after TearDown, so every
  // reading and display in a test uses Berlin time.
  tolvane::test::ScopedTimeZone zone_{"Europe/Berlin"};
  AppConfig previousConfig_;
  QLocale previousLocale_;
  Json fixture_;
};

TEST_F(MeetingTest, ListPageWithAliasKeys) {
  const Json& data = fixture_["list"]["data"];
  const MeetingsListPage page = MeetingsListPage::read(data["items"], data, 1);
  EXPECT_EQ(page.items.size(), 3);
  // The reply's own page, 2, wins over the requested page, 1.
  EXPECT_EQ(page.page, 2);
  EXPECT_EQ(page.limit, 20);  // 20.0 is no integer text: the fallback
  EXPECT_EQ(page.count, 41);
  // With null for both the items and the paging object, the list is empty, the page is the
  // requested 3, and the limit and count take their fallbacks of 20 and 0.
  const MeetingsListPage empty = MeetingsListPage::read(Json(), Json(), 3);
  EXPECT_EQ(empty, (MeetingsListPage{{}, 3, 20, 0}));
}

TEST_F(MeetingTest, ScheduledMeetingFields) {
  const auto items = listItems();
  const ScheduledMeeting& a = items[0];
  EXPECT_EQ(a.hostUserId, 318);
  EXPECT_EQ(a.hostName, "Ines Varga");
  EXPECT_EQ(a.title, "Weekly dispatch sync");
  EXPECT_EQ(a.meetUrl, "https://meet.example.test/dispatch-sync");
  EXPECT_TRUE(a.requiresPasscode);
  // The recording status is kept as text whatever its JSON kind; displayRecording later turns
  // "false" into "None".
  EXPECT_EQ(a.recordingStatus, "false");

  const ScheduledMeeting& b = items[1];
  EXPECT_EQ(b.id, 43);
  EXPECT_EQ(b.hostUserId, 322);
  EXPECT_EQ(b.title, "Instant huddle");
  EXPECT_EQ(b.type, "instant");
  EXPECT_EQ(b.recordingStatus, "true");

  const ScheduledMeeting& c = items[2];
  // An unreadable or absent id stays empty instead of becoming 0, so it cannot be mistaken for a
  // real meeting or user.
  EXPECT_EQ(c.id, std::nullopt);
  EXPECT_EQ(c.hostUserId, std::nullopt);
  EXPECT_EQ(c.hostName, "");
  EXPECT_EQ(c.scheduledAt, std::nullopt);  // a number is no date
  EXPECT_EQ(c.meetUrl, "https://meet.example.test/retro");
}

TEST_F(MeetingTest, DerivedTexts) {
  const auto items = listItems();
  // Each row names a list item by index and the texts expected from it. For item 0 the invite adds
  // ?join_code=738201 to the meeting address, while the join target is just "dispatch-sync". The
  // completed item 2 cannot be joined although it has an address, and its unknown recording state
  // is shown as it stands.
  const struct {
    int index;
    const char* invite;
    const char* target;
    bool canJoin;
    const char* status;
    const char* type;
    const char* recording;
    const char* when;
    const char* duration;
  } cases[] = {
      {0, "https://meet.example.test/dispatch-sync?join_code=738201", "dispatch-sync", true, "SCHEDULED", "SCHEDULED",
       "None", "2024-03-05 09:07 PM", "1h 00m"},
      {1, "https://meet.example.test/x?lang=en&join_code=11", "https://meet.example.test/x?lang=en&join_code=11", true,
       "LIVE", "INSTANT", "Available", "2024-03-05 12:30 AM", "59s"},
      {2, "https://meet.example.test/retro", "retro", false, "COMPLETED", "", "processing", "2024-03-05 12:00 PM", ""},
  };
  for (const auto& c : cases) {
    const ScheduledMeeting& m = items[c.index];
    EXPECT_EQ(m.inviteLink(), c.invite) << c.index;
    EXPECT_EQ(m.joinTarget(), c.target) << c.index;
    EXPECT_EQ(m.canJoin(), c.canJoin) << c.index;
    EXPECT_EQ(m.statusLabel(), c.status) << c.index;
    EXPECT_EQ(m.typeLabel(), c.type) << c.index;
    EXPECT_EQ(m.displayRecording(), c.recording) << c.index;
    EXPECT_EQ(m.displayWhen(), c.when) << c.index;
    EXPECT_EQ(m.displayDuration(), c.duration) << c.index;
  }
  // The start time is the one displayWhen showed for this item; without an end time the ended text
  // is empty and does not borrow another.
  EXPECT_EQ(items[2].displayStartedWhen(), "2024-03-05 12:00 PM");
  EXPECT_EQ(items[2].displayEndedWhen(), "");

  // A UTC time shows in local time.
  const auto utc = ScheduledMeeting::fromJson(Json::parse(R"({"ended_at":"2024-03-05T23:30:00Z"})"));
  // Berlin is one hour ahead of UTC in early March, so 23:30Z on the 5th shows as 12:30 AM on the
  // 6th.
  EXPECT_EQ(utc.displayWhen(), "2024-03-06 12:30 AM");
}

TEST_F(MeetingTest, DurationAndRecordingRules) {
  // Only the two largest units are shown: 7322 seconds are 2 h 2 min 2 s and give "2h 02m", and
  // 3605 gives "1h 00m". The second unit is padded to two digits, and zero or negative durations
  // give no text.
  const struct {
    const char* json;
    const char* duration;
  } durations[] = {{"3605", "1h 00m"}, {"59", "59s"}, {"60", "1m 00s"},  {"303", "5m 03s"},
                   {"0", ""},          {"-5", ""},    {"7322", "2h 02m"}};
  for (const auto& c : durations) {
    const auto m = ScheduledMeeting::fromJson(Json::parse(std::string(R"({"duration_seconds":)") + c.json + "}"));
    EXPECT_EQ(m.displayDuration(), c.duration) << c.json;
  }
  // The status may be a number, a flag or a text. A non-zero number, true and " Ready " with its
  // spaces and capital all count as a recording. A text such as "uploading" is shown unchanged but
  // does not count as one, so the shown text alone does not tell whether a recording exists.
  const struct {
    const char* json;
    bool has;
    const char* shown;
  } recordings[] = {{"0", false, "None"},
                    {"2", true, "Available"},
                    {"true", true, "Available"},
                    {"false", false, "None"},
                    {R"(" Ready ")", true, "Available"},
                    {R"("none")", false, "None"},
                    {R"("uploading")", false, "uploading"},
                    {"null", false, "None"}};
  for (const auto& c : recordings) {
    const auto m = ScheduledMeeting::fromJson(Json::parse(std::string(R"({"recording_status":)") + c.json + "}"));
    EXPECT_EQ(m.hasRecording(), c.has) << c.json;
    EXPECT_EQ(m.displayRecording(), c.shown) << c.json;
  }
}

TEST_F(MeetingTest, JoinAndCancelRules) {
  const auto meeting = [](const char* json) { return ScheduledMeeting::fromJson(Json::parse(json)); };
  // A finished or canceled status forbids joining even when an address or slug is present, and
  // capital letters in the status make no difference.
  EXPECT_FALSE(meeting(R"({"status":"Completed","meet_url":"https://x.test/a"})").canJoin());
  EXPECT_FALSE(meeting(R"({"status":"canceled","slug":"a"})").canJoin());
  EXPECT_TRUE(meeting(R"({"status":"live","join_code":"1"})").canJoin());
  // A live status is not enough: with no address, slug or join code there is nothing to join.
  EXPECT_FALSE(meeting(R"({"status":"live"})").canJoin());

  // The flag is the answer expected for the host, user 318. An empty status counts as not yet
  // started, so the host may still cancel; a live or ended meeting can no longer be canceled.
  const struct {
    const char* status;
    bool host;
  } cases[] = {{"", true}, {"Scheduled", true}, {"upcoming", true}, {"live", false}, {"ended", false}};
  for (const auto& c : cases) {
    // The joined text is a temporary that lives until the end of this statement, so the lambda
    // must finish parsing before it returns and must not keep the pointer.
    const auto m = meeting((std::string(R"({"id":42,"host_user_id":318,"status":")") + c.status + "\"}").c_str());
    EXPECT_EQ(m.canCancelAs(318), c.host) << c.status;
    EXPECT_FALSE(m.canCancelAs(322)) << c.status;
    // Without a known user nobody is the host, so the answer is no for every status.
    EXPECT_FALSE(m.canCancelAs(std::nullopt)) << c.status;
  }
  // The id "x" cannot be read, and a meeting without an id cannot be canceled even by its host.
  EXPECT_FALSE(meeting(R"({"id":"x","host_user_id":318})").canCancelAs(318));
  EXPECT_EQ(meeting(R"({"id":"42"})").id, 42);
}

TEST_F(MeetingTest, DetailSettingsAndNotes) {
  const MeetingDetail detail = MeetingDetail::fromJson(fixture_["detail"]);
  EXPECT_EQ(detail.meeting.meetUrl, "https://meet.example.test/dispatch-sync?join_code=738201");
  // The address already carries the join code, so the invite link must not add it a second time.
  EXPECT_EQ(detail.meeting.inviteLink(), detail.meeting.meetUrl);
  EXPECT_EQ(detail.hostEmail, "ines@example.test");
  EXPECT_EQ(detail.notes, "Bring the route plan");
  // The values follow the member order of MeetingSettings, so reordering its flags would silently
  // change what this line checks.
  EXPECT_EQ(detail.settings, (MeetingSettings{true, true, false, false, false, false, 25}));

  const MeetingDetail bare = MeetingDetail::fromJson(fixture_["detail_without_settings"]);
  EXPECT_EQ(bare.settings, MeetingSettings{});
  // When the settings object is missing, its values take their defaults, while the notes can still
  // come from the top level of the reply.
  EXPECT_EQ(bare.notes, "Top-level notes");
  EXPECT_EQ(bare.hostEmail, "");
  // A null pointer stands for an absent settings object and gives the default of 50; the real
  // number 25.5 below is not cut to 25 but gives the same default.
  EXPECT_EQ(MeetingSettings::fromJson(nullptr).maxParticipants, 50);
  const Json decimal = Json::parse(R"({"max_participants":25.5})");
  EXPECT_EQ(MeetingSettings::fromJson(&decimal).maxParticipants, 50);
}

TEST_F(MeetingTest, Sessions) {
  const MeetingSession s = MeetingSession::fromJson(fixture_["session"]);
  EXPECT_EQ(s.meetingId, 42);
  EXPECT_EQ(s.hostUserId, 318);
  EXPECT_EQ(s.title, "Weekly dispatch sync");
  EXPECT_TRUE(s.waitingRoomEnabled);
  EXPECT_TRUE(s.isHostRole());
  EXPECT_EQ(s.livekitUrl, "wss://media.example.test");
  EXPECT_EQ(s.token, "fixture-room-token");
  EXPECT_EQ(s.roomName, "dispatch-sync");
  EXPECT_TRUE(s.hasLiveKitCredentials());
  EXPECT_TRUE(s.canExchange());

  const MeetingSession r = MeetingSession::fromJson(fixture_["session_with_room"]);
  EXPECT_EQ(r.roomName, "room-9");
  // This session has a room name, so a room name alone does not count as credentials.
  EXPECT_FALSE(r.hasLiveKitCredentials());
  EXPECT_FALSE(r.canExchange());
  EXPECT_FALSE(r.isHostRole());

  // Only the members named here are replaced. Designated members must be listed in the order in
  // which the options type declares them, or the call does not compile.
  const MeetingSession changed = s.copyWith({.token = QStringLiteral("new"), .hostUserId = 5});
  EXPECT_EQ(changed.token, "new");
  EXPECT_EQ(changed.hostUserId, 5);
  EXPECT_EQ(changed.slug, s.slug);
  EXPECT_EQ(s.copyWith({}), s);
}

TEST_F(MeetingTest, AdmissionAndWaitingGuests) {
  const Json& data = fixture_["admission"]["data"];
  const MeetingAdmission a = MeetingAdmission::fromJson(&data);
  EXPECT_FALSE(a.admitted);
  EXPECT_TRUE(a.waitingRoom);
  // The session is kept as raw JSON and compared by content, not read into a MeetingSession at
  // this point.
  EXPECT_EQ(a.session, RawJson(Json::parse(R"({"token":"t"})")));
  EXPECT_EQ(MeetingAdmission::fromJson(nullptr), MeetingAdmission{});

  // The rows match the fixture's waiting entries by position, so an entry added or moved there
  // needs the same change here.
  const struct {
    const char* name;
    const char* identity;
  } expected[] = {
      {"User 15", "user-15"}, {"user-", "user-"}, {"User 15", "user-15"}, {"Guest", ""}, {"Visitor", "guest-abc"}};
  const Json& waiting = fixture_["waiting"];
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    const WaitingParticipant w = WaitingParticipant::fromJson(waiting[i]);
    EXPECT_EQ(w.displayName(), expected[i].name) << i;
    EXPECT_EQ(w.identity(), expected[i].identity) << i;
  }
  const WaitingParticipant first = WaitingParticipant::fromJson(waiting[0]);
  EXPECT_EQ(first.meetingId, 42);
  EXPECT_EQ(first.admittedAt, std::nullopt);
  // The joining time carries no offset and therefore stays local. The optional is dereferenced
  // directly, so the fixture's first entry must keep a time.
  EXPECT_FALSE(first.joinedAt->isUtc());
}

}  // namespace

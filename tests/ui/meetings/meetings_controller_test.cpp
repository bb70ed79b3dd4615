// The meetings tab's controller against the backend double, in a window with the real root view (its
// toasts and dialogs are the program's), with a recording stand-in for the meeting room.
#include "presentation/navigation/motion.h"
#include "presentation/navigation/overlay.h"
#include "core/config/app_config.h"
#include "data_sources/api_datasource.h"
#include "doubles/backend/backend_double.h"
#include "presentation/bindings/shell_neighbours.h"
#include "presentation/root_view.h"
#include "presentation/screens/meetings/meeting_joiner.h"
#include "presentation/screens/meetings/meetings_controller.h"
#include "presentation/widgets/toast.h"
#include "services/messaging/messaging_environment.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane {
namespace {

using test::awaitSync;
using test::messagingAccount;
using test::waitUntil;

// Organization 7 is the one the fixture's account belongs to. The same path serves for scripting
// answers and for counting the requests that reached the double.
const std::string kMeetings = "/api/organization/7/meetings";

// Records what the tab asks of the room and lets every start and join succeed.
class RecordingJoiner final : public MeetingJoiner {
 public:
  // One entry per call, in call order, with the title, target or role after a colon. Comparing the
  // whole list therefore checks the sequence as well as the arguments.
  QStringList calls;
  // Stays empty until the first join, so a test asserts has_value() before it reads the request.
  std::optional<MeetingJoinRequest> lastJoin;
  QCoro::Task<> createAndConnect(QString title) override {
    calls << QStringLiteral("create:") + title;
    co_return;
  }
  // The empty result carries no waiting room arguments. The request is kept whole, so a test can
  // check the name and passcode that came out of the dialog.
  QCoro::Task<std::optional<MeetingWaitingRoomArgs>> joinAndConnect(MeetingJoinRequest request) override {
    calls << QStringLiteral("join:") + request.target;
    lastJoin = request;
    co_return std::nullopt;
  }
  void applyMeetingMeta(const MeetingMeta& meta) override { calls << QStringLiteral("meta:") + meta.role; }
  QCoro::Task<> showRoom() override {
    calls << QStringLiteral("room");
    co_return;
  }
  QCoro::Task<> showWaitingRoom(MeetingWaitingRoomArgs) override {
    calls << QStringLiteral("waiting");
    co_return;
  }
  QCoro::Task<> disconnect() override {
    calls << QStringLiteral("disconnect");
    co_return;
  }
};

// A row as the meetings endpoint lists it. The slug follows from the id, so meeting 312 gets
// "s312", and the status is "ended" because these rows fill the past list.
Json meeting(int id, const char* title = "Weekly sync") {
  return {{"id", id}, {"title", title}, {"slug", "s" + std::to_string(id)}, {"status", "ended"}};
}

// Rows get consecutive ids: pageOf(21, 7, std::nullopt) holds 21 to 27. Without a count the key is
// left out entirely, which leaves the controller only the page's length against the limit of 20 to
// tell whether more follows.
Json pageOf(int first, int n, std::optional<int> count) {
  Json rows = Json::array();
  for (int i = 0; i < n; ++i) rows.push_back(meeting(first + i));
  Json data = {{"rows", rows}, {"limit", 20}};
  if (count) data["count"] = *count;
  return {{"data", data}};
}

// The registry, the configuration and the neighbours' call flag outlive a single test, so whatever
// SetUp or a test changes there is put back in TearDown.
class MeetingsControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    motion::setEnabled(false);
    // A fatal failure here returns from SetUp, and the test body is then skipped.
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    // The meetings addresses are built from the program's configuration.
    AppConfig::setCurrent(backend.config());
    Registry::instance().put<ApiDatasource>(new ApiDatasource(backend.config()), {}, RegistryScope::Process);
    // User 101 of organization 7 may read, create and delete meetings. Seeds with host_user_id 101
    // are therefore the user's own, and those with 5 are somebody else's.
    env.signIn({messagingAccount(101, 7, "tok-avery-1",
                                 {QStringLiteral("meeting.read"), QStringLiteral("meeting.create"), QStringLiteral("meeting.delete")})});
    // The fixture keeps this pointer only to read the recording. TearDown takes the joiner out
    // through the registry and does not delete it here.
    joiner = new RecordingJoiner;
    Registry::instance().put<MeetingJoiner>(joiner, {}, RegistryScope::Process);
    window.resize(1100, 760);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    root = new RootView(&window);
    layout->addWidget(root);
    window.show();
  }
  // The order matters: requests end first, then the controller goes, then the root view, and
  // queued events run while the joiner and the datasource are still registered, so late work can
  // still find them.
  void TearDown() override {
    // A reload a start or join asked for ends before its controller goes.
    test::waitUntil([] { return ApiDatasource::instance().requestsInFlight() == 0; });
    // Null when a test never called open(), and deleting null does nothing.
    delete controller;
    // The flag is shared by the process. Left true by a failed test, it would make the next test's
    // start and join be refused.
    ShellNeighbours::current().callInProgress.set(false);
    Toast::clear();
    // The root view is also a child of the window. Deleting it first is fine, because a QObject
    // leaves its parent's child list when it is destroyed.
    delete root;
    test::settleEvents();
    Registry::instance().remove<MeetingJoiner>();
    Registry::instance().remove<ApiDatasource>();
    AppConfig::setCurrent(savedConfig);
  }

  // Creating the controller starts the load of the upcoming meetings, so seed() has to come before
  // this call. The wait uses EXPECT because gtest's ASSERT macros cannot stand in a function that
  // returns a value.
  MeetingsController& open() {
    controller = new MeetingsController;
    EXPECT_TRUE(waitUntil([&] { return !controller->isLoadingUpcoming(); }));
    return *controller;
  }

  void seed(const Json& meetings) { backend.control("POST", QStringLiteral("/meetings/seed"), {{"organization_id", 7}, {"meetings", meetings}}); }
  // Scripts a successful answer for the meetings path. Tests that load several pages call this
  // once per page, in the order the pages will be asked for.
  void reply(const Json& json) {
    backend.script({{"path", kMeetings}, {"origin", "meetings"}, {"status", 200}, {"json", json}});
  }

  // Title and message are joined by " | ", so a toast without a message reads "Meeting cancelled |
  // ". No toast at all gives an empty string.
  QString toastText() {
    const auto t = Toast::current();
    return t ? t->title + QStringLiteral(" | ") + t->message : QString();
  }

  // Gives the first visible match, or null, which lets waitUntil poll for a dialog that is still
  // being built. Hidden widgets of the same name are passed over.
  template <typename T>
  T* visible(const QString& name) {
    for (T* w : window.findChildren<T*>(name))
      if (w->isVisible()) return w;
    return nullptr;
  }

  // Initialised when the fixture is constructed, which is before SetUp replaces the current
  // configuration.
  AppConfig savedConfig = AppConfig::current();
  // Members are destroyed in reverse order, so the window goes before the messaging environment
  // and the backend double.
  test::BackendDouble backend;
  test::MessagingEnvironment env;
  QWidget window;
  RootView* root = nullptr;
  RecordingJoiner* joiner = nullptr;
  MeetingsController* controller = nullptr;
};

TEST_F(MeetingsControllerTest, ACallInProgressRefusesStartAndJoinBeforeAnythingElse) {
  MeetingsController& meetings = open();
  ShellNeighbours::current().callInProgress.set(true);
  awaitSync(meetings.startMeeting());
  EXPECT_EQ(toastText(), "End or decline your phone call before starting a meeting | ");
  // The link carries a join code, so it is complete enough that the refusal can be put down to the
  // call.
  meetings.joinLink.set(QStringLiteral("abc-defg?join_code=1"));
  awaitSync(meetings.joinMeeting());
  EXPECT_EQ(toastText(), "End or decline your phone call before joining a meeting | ");
  // Neither refusal reached the room, and both busy flags below are back to false.
  EXPECT_TRUE(joiner->calls.isEmpty());
  EXPECT_FALSE(meetings.isStarting());
  EXPECT_FALSE(meetings.isJoining());

  // The same controller accepts a start once the call is over, so the refusal left nothing behind.
  // A start creates the room under the default title and then shows it.
  ShellNeighbours::current().callInProgress.set(false);
  awaitSync(meetings.startMeeting());
  EXPECT_EQ(joiner->calls, QStringList({"create:Instant Meeting", "room"}));
}

TEST_F(MeetingsControllerTest, AJoinByLinkWithoutCodeAsksForNameAndPasscode) {
  MeetingsController& meetings = open();
  meetings.joinLink.set(QStringLiteral("  no-such-meeting  "));
  // The task is kept rather than awaited, because it is suspended on the dialog that the test
  // itself has to fill in. Awaiting it here would never finish.
  auto join = meetings.joinMeeting();
  ASSERT_TRUE(waitUntil([&] { return visible<QLineEdit>(QStringLiteral("JoinDetailsPasscode")) != nullptr; }))
      << "without the meeting's info the passcode is offered";
  QLineEdit* name = visible<QLineEdit>(QStringLiteral("JoinDetailsName"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), "User 101");
  // A name of spaces only is refused, and the dialog stays open: the same line edit is filled
  // again below.
  name->setText(QStringLiteral("  "));
  visible<QPushButton>(QStringLiteral("MeetingDialogConfirm"))->click();
  EXPECT_EQ(toastText(), "Please enter your name | ");
  name->setText(QStringLiteral(" Avery "));
  visible<QPushButton>(QStringLiteral("MeetingDialogConfirm"))->click();
  // A QCoro task can be moved but not copied, hence the std::move.
  awaitSync(std::move(join));
  ASSERT_TRUE(joiner->lastJoin.has_value());
  EXPECT_EQ(joiner->lastJoin->guestName, "Avery");
  EXPECT_EQ(joiner->lastJoin->target, "no-such-meeting") << "the text as typed, trimmed";
  EXPECT_FALSE(joiner->lastJoin->passcode.has_value()) << "an empty optional passcode is none";
  // The link field is emptied once the join has gone through.
  EXPECT_EQ(meetings.joinLink(), "");
}

TEST_F(MeetingsControllerTest, AMeetingThatRequiresAPasscodeRefusesAnEmptyOne) {
  // The double knows this meeting's passcode, so the controller can learn that one is required. In
  // the test before, the meeting is unknown and the passcode stays optional.
  seed({{{"title", "Board"}, {"passcode", "2468"}, {"host_user_id", 101}}});
  MeetingsController& meetings = open();
  ASSERT_EQ(meetings.upcomingMeetings.size(), 1);
  // Joins by the slug the backend gave the seeded meeting.
  meetings.joinLink.set(meetings.upcomingMeetings.at(0).slug);
  auto join = meetings.joinMeeting();
  ASSERT_TRUE(waitUntil([&] { return visible<QLineEdit>(QStringLiteral("JoinDetailsPasscode")) != nullptr; }));
  // Confirms with the passcode still empty. The refusal leaves the dialog open, so the field can
  // be filled and confirmed again.
  visible<QPushButton>(QStringLiteral("MeetingDialogConfirm"))->click();
  EXPECT_EQ(toastText(), "Please enter the meeting passcode | ");
  visible<QLineEdit>(QStringLiteral("JoinDetailsPasscode"))->setText(QStringLiteral(" 2468 "));
  visible<QPushButton>(QStringLiteral("MeetingDialogConfirm"))->click();
  awaitSync(std::move(join));
  ASSERT_TRUE(joiner->lastJoin.has_value());
  // The spaces around the typed " 2468 " are gone from the request.
  EXPECT_EQ(joiner->lastJoin->passcode, QStringLiteral("2468"));
}

TEST_F(MeetingsControllerTest, PastPagesFollowTheCountOrStopAtAShortPage) {
  MeetingsController& meetings = open();
  // Three pages against a count of 45: ids 1 to 20, 21 to 40 and 41 to 45, which is 20 + 20 + 5.
  for (int p = 0; p < 3; ++p) reply(pageOf(1 + 20 * p, p < 2 ? 20 : 5, 45));
  awaitSync(meetings.loadPastMeetings(true));
  EXPECT_EQ(meetings.pastTotal(), 45);
  awaitSync(meetings.loadPastMeetings(false));
  awaitSync(meetings.loadPastMeetings(false));
  EXPECT_EQ(meetings.pastMeetingList.size(), 45);
  EXPECT_FALSE(meetings.hasMorePast());
  // Taken after the third page, so the next call can be shown to send nothing once hasMorePast()
  // is false.
  const auto asked = backend.requestsTo(QString::fromStdString(kMeetings)).size();
  awaitSync(meetings.loadPastMeetings(false));
  EXPECT_EQ(backend.requestsTo(QString::fromStdString(kMeetings)).size(), asked) << "no fourth page";

  // Now without a count. The first page is full with 20 rows, so more is assumed; the second has
  // 7, fewer than the limit, and ends the list.
  reply(pageOf(1, 20, std::nullopt));
  reply(pageOf(21, 7, std::nullopt));
  awaitSync(meetings.loadPastMeetings(true));
  EXPECT_TRUE(meetings.hasMorePast());
  // While the end is unknown the total stays 0. After the short page it becomes the number of rows
  // loaded, 20 + 7 = 27.
  EXPECT_EQ(meetings.pastTotal(), 0);
  awaitSync(meetings.loadPastMeetings(false));
  EXPECT_FALSE(meetings.hasMorePast());
  EXPECT_EQ(meetings.pastTotal(), 27);
  // The reset began the paging anew: two pages of this list were loaded after three of the earlier
  // one, and the value is 2.
  EXPECT_EQ(meetings.nextPastPage, 2);
}

TEST_F(MeetingsControllerTest, AResetDropsTheNextPageStillOnItsWay) {
  MeetingsController& meetings = open();
  // A count of 60 with 20 rows loaded leaves a next page to ask for.
  reply(pageOf(1, 20, 60));
  awaitSync(meetings.loadPastMeetings(true));
  backend.script({{"path", kMeetings}, {"origin", "meetings"}, {"status", 200}, {"json", pageOf(900, 20, 60)},
                  {"delay_ms", 400}});
  // Asked for before the reset, so this request takes the answer delayed by 400 ms. The reset's
  // own answer is scripted only afterwards.
  auto late = meetings.loadPastMeetings(false);
  reply(pageOf(500, 3, 3));
  awaitSync(meetings.loadPastMeetings(true));
  // Waits for the delayed page to arrive. Without this the checks below would run before the stale
  // rows had a chance to be appended.
  awaitSync(std::move(late));
  ASSERT_EQ(meetings.pastMeetingList.size(), 3);
  EXPECT_EQ(meetings.pastMeetingList.at(0).id, 500);
  // The dropped page must still clear its loading flag; otherwise the list would look as if it
  // were loading forever.
  EXPECT_FALSE(meetings.isLoadingMorePast());
}

TEST_F(MeetingsControllerTest, SearchMatchesTitleHostTypeStatusAndId) {
  MeetingsController& meetings = open();
  Json rows = Json::array({meeting(312, "Design review"), meeting(7, "weekly sync"), meeting(44, "Retro")});
  // Only meeting 44 has a host, so a search for "eli" can find it by nothing but the host's name.
  rows[2]["host"] = {{"id", 5}, {"name", "Eli Brooks"}};
  // A row without an id must survive both parsing and searching. It shows up as -1 in the
  // comparison below.
  rows.push_back({{"title", "No id"}});
  reply({{"data", {{"rows", rows}, {"count", 4}}}});
  awaitSync(meetings.loadPastMeetings(true));
  struct Case {
    const char* query;
    QList<qint64> ids;
  };
  // "12" finds 312 by part of a number, "  Weekly " is trimmed and matched without regard to case,
  // an empty search returns the whole list in its order, and "zzz" returns nothing.
  const Case cases[] = {{"12", {312}}, {"  Weekly ", {7}}, {"eli", {44}}, {"", {312, 7, 44, -1}}, {"zzz", {}}};
  for (const Case& c : cases) {
    meetings.onPastSearchChanged(QString::fromLatin1(c.query));
    QList<qint64> found;
    for (const ScheduledMeeting& m : meetings.filteredPastMeetings()) found << m.id.value_or(-1);
    EXPECT_EQ(found, c.ids) << c.query;
  }
}

TEST_F(MeetingsControllerTest, CancellingRemovesTheMeetingAndAMeetingWithoutIdIsNeverBeingCancelled) {
  seed({{{"title", "Mine"}, {"host_user_id", 101}}, {{"title", "Theirs"}, {"host_user_id", 5}}});
  MeetingsController& meetings = open();
  ASSERT_EQ(meetings.upcomingMeetings.size(), 2);
  // Two empty std::optional values compare equal. A plain comparison of this meeting's id with the
  // empty cancellingMeetingId() would therefore claim that it is being cancelled.
  ScheduledMeeting withoutId;
  withoutId.title = QStringLiteral("Draft");
  EXPECT_FALSE(meetings.isCancellingMeeting(withoutId));

  // A copy, because cancelling changes the list that the row is read from.
  const ScheduledMeeting theirs = meetings.upcomingMeetings.at(1);
  // The call ends by itself, without a dialog, although the account has meeting.delete: the host
  // is user 5.
  awaitSync(meetings.cancelScheduledMeeting(theirs));
  EXPECT_EQ(visible<QPushButton>(QStringLiteral("MeetingDialogConfirm")), nullptr) << "not the user's to cancel";

  const ScheduledMeeting mine = meetings.upcomingMeetings.at(0);
  // Held while the confirmation dialog is open, then awaited after the click.
  auto cancel = meetings.cancelScheduledMeeting(mine);
  ASSERT_TRUE(waitUntil([&] { return visible<QPushButton>(QStringLiteral("MeetingDialogConfirm")) != nullptr; }));
  visible<QPushButton>(QStringLiteral("MeetingDialogConfirm"))->click();
  awaitSync(std::move(cancel));
  EXPECT_EQ(toastText(), "Meeting cancelled | ");
  ASSERT_EQ(meetings.upcomingMeetings.size(), 1);
  EXPECT_EQ(meetings.upcomingMeetings.at(0).title, "Theirs");
  EXPECT_FALSE(meetings.cancellingMeetingId().has_value());
  EXPECT_FALSE(meetings.isCancellingMeeting(withoutId));
}

TEST_F(MeetingsControllerTest, AScheduledMeetingIsSentInUtcAndListed) {
  MeetingsController& meetings = open();
  MeetingScheduleRequest request;
  request.title = QStringLiteral("Planning");
  // The offset is given in seconds, so this is 10:15 at UTC-5, which must be sent as 15:15 UTC.
  request.scheduledAt = DateTime::fromQDateTime(QDateTime(QDate(2031, 1, 2), QTime(10, 15), QTimeZone(-5 * 3600)));
  request.invites = {{QStringLiteral("eli@example.test"), 304}, {QStringLiteral("guest@outside.test"), std::nullopt}};
  EXPECT_TRUE(awaitSync(meetings.scheduleMeeting(request)));
  EXPECT_EQ(toastText(), "Meeting scheduled | ");
  const Json sent = backend.requestsTo(QString::fromStdString(kMeetings + "/schedule")).front()["json"];
  EXPECT_EQ(sent["scheduled_at"], "2031-01-02T15:15:00.000Z");
  // Compared as text, so the check also shows that an outside guest's user_id is sent as null and
  // not left out.
  EXPECT_EQ(sent["invites"].dump(), R"([{"email":"eli@example.test","user_id":304},{"email":"guest@outside.test","user_id":null}])");
  ASSERT_EQ(meetings.upcomingMeetings.size(), 1);
  EXPECT_EQ(meetings.upcomingMeetings.at(0).title, "Planning");

  // The answer's message becomes the second part of the toast. The request returns false and the
  // scheduling flag is cleared, as after a success.
  backend.script({{"path", kMeetings + "/schedule"}, {"origin", "meetings"}, {"status", 422}, {"json", {{"message", "Too late"}}}});
  EXPECT_FALSE(awaitSync(meetings.scheduleMeeting(request)));
  EXPECT_EQ(toastText(), "Could not schedule meeting | Too late");
  EXPECT_FALSE(meetings.isScheduling());
}

}  // namespace
}  // namespace tolvane

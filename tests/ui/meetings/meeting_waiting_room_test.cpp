// The guest waiting room in a window with the real root view, against the backend double's meeting with a
// waiting room and fake rooms of the media client: the join that ends in the waiting room, the poll every
// 2 seconds (on a virtual clock), the entry once the host admits, and the leave request sent exactly once.
#include "cache/await_sync.h"
#include "core/clock.h"
#include "core/config/app_config.h"
#include "presentation/navigation/motion.h"
#include "presentation/navigation/navigator.h"
#include "presentation/navigation/routes.h"
#include "data_sources/api_datasource.h"
#include "doubles/backend/backend_double.h"
#include "presentation/root_view.h"
#include "presentation/screens/meetings/meeting_joiner.h"
#include "presentation/screens/meetings/meeting_waiting_room_controller.h"
#include "presentation/screens/meetings/meeting_waiting_room_screen.h"
#include "presentation/screens/meetings/meetings_page.h"
#include "presentation/widgets/primary_button.h"
#include "presentation/widgets/toast.h"
#include "services/meetings/fake_media_room.h"
#include "services/meetings/livekit_meeting_service.h"
#include "services/meetings/meetings_service.h"
#include "services/messaging/messaging_environment.h"
#include "services/sip/audio_device_fakes.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <QVBoxLayout>
#include <QVariantMap>

namespace tolvane {
namespace {

using test::awaitSync;
using test::messagingAccount;
using test::waitUntil;

// Follows a guest from a join that is held, through the polling for admission, to the media room
// or back out. The joiner's reply supplies the arguments of the waiting route; that route's
// controller polls, connects through the meeting service once admitted, and gives way to the
// room's page. Virtual time moves only when a test advances it or waits through passTime(), so
// poll counts can be exact. Outcomes are read from the current route, the requests and leaves the
// backend double kept, and the fake room factory's counts of rooms made and alive.
const QString kWaitingRoute = QStringLiteral("/meeting-waiting-room");
const QString kRoomRoute = QStringLiteral("/meeting-room");
// The plain page at the bottom of the stack. A wait that ends without entry comes back to it, and
// TearDown unwinds to it.
const QString kBase = QStringLiteral("/test-base");

class MeetingWaitingRoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    motion::setEnabled(false);
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    AppConfig::setCurrent(backend.config());
    Registry::instance().put<ApiDatasource>(new ApiDatasource(backend.config()), {}, RegistryScope::Process);
    // The fake engine keeps the meeting service off the machine's real audio devices.
    Registry::instance().put<AudioDeviceService>(
        new AudioDeviceService(std::make_unique<test::FakeAudioEngine>(), {}), {}, RegistryScope::Process);
    // The account is user 101 while the meeting seeded next belongs to user 5, so the join comes
    // from a guest and is held.
    env.signIn({messagingAccount(101, 7, "tok-avery-1", {QStringLiteral("meeting.read")})});
    // A meeting of another host, with a waiting room.
    backend.control("POST", QStringLiteral("/meetings/seed"),
                    {{"organization_id", 7},
                     {"meetings", {{{"slug", "wr"}, {"join_code", "wr-code"}, {"title", "Lobby"}, {"status", "live"},
                                    {"host_user_id", 5}, {"settings", {{"waiting_room", true}}}}}}});
    window.resize(900, 700);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    root = new RootView(&window);
    layout->addWidget(root);
    window.show();
    // The page under the meeting pages.
    Navigator& navigator = *Navigator::main();
    navigator.define({.path = kBase, .build = [](const QVariant&) { return new QWidget; }});
    defineMeetingsPages(navigator);
    // Leaves the base page alone on the stack, so one step back from a waiting page lands on it.
    // The route has to be defined before this.
    navigator.offAll(kBase);
  }
  // Pages close first, since closing a waiting page can send a leave request; the next step waits
  // for such requests. Then a remaining room is left, the view goes, and the services are removed
  // with the datasource last, after those that send requests through it.
  void TearDown() override {
    if (Navigator::main()) Navigator::main()->offUntil([](const QString& r) { return r == kBase; });
    passTime([] { return ApiDatasource::instance().requestsInFlight() == 0; });
    if (LiveKitMeetingService::instance().room()) drive(LiveKitMeetingService::instance().disconnect());
    Toast::clear();
    delete root;
    test::settleEvents();
    Registry::instance().remove<LiveKitMeetingService>();
    Registry::instance().remove<MeetingsService>();
    Registry::instance().remove<AudioDeviceService>();
    Registry::instance().remove<ApiDatasource>();
    AppConfig::setCurrent(savedConfig);
  }

  // Waits for `done` while letting virtual time pass slowly (a disconnect pauses briefly).
  bool passTime(const std::function<bool()>& done) {
    // Each check moves virtual time by 5 ms, so about 400 checks span one 2-second poll. Further
    // polls can therefore happen during this wait; tests that count polls exactly use waitUntil()
    // and advance the clock themselves.
    return waitUntil([&] {
      clock->advance(5);
      return done();
    });
  }
  // Runs a task that needs virtual time to finish, such as a disconnect. The wrapper and its
  // handle stay in scope during the wait because the coroutine refers to this function's locals.
  void drive(QCoro::Task<> task) {
    bool finished = false;
    auto run = [&]() -> QCoro::Task<> {
      try {
        co_await std::move(task);
      } catch (...) {
      }
      finished = true;
    };
    auto running = run();
    passTime([&] { return finished; });
  }

  Json requestsTo(const char* step) { return backend.requestsTo(QStringLiteral("/api/meet/wr/") + step); }
  int admissions() { return static_cast<int>(requestsTo("admission").size()); }
  // Reads the double's own record of leaves for the meeting, which grows over a test: later checks
  // expect 2 and 3, not 1 again.
  Json leaves() {
    return backend.control("POST", QStringLiteral("/meetings/waiting"), {{"slug", "wr"}})["leaves"];
  }
  // Admits on the server side only. The guest's page learns of it from its next poll, so a test
  // must let that poll happen.
  void admitEverybody() { backend.control("POST", QStringLiteral("/meetings/admit"), {{"slug", "wr"}}); }

  // The join of the tab: it ends in the waiting room, whose page is opened as the tab opens it.
  MeetingWaitingRoomArgs joinAndWait() {
    // Joins by the slug alone. A returned value means the guest is held; an empty one would mean
    // the join went straight into the room, and the test then carries on with empty arguments
    // after the recorded failure.
    ProgramMeetingJoiner joiner;
    std::optional<MeetingWaitingRoomArgs> waiting =
        awaitSync(joiner.joinAndConnect({.guestName = QStringLiteral("Ann"), .target = QStringLiteral("wr")}));
    EXPECT_TRUE(waiting.has_value());
    return waiting.value_or(MeetingWaitingRoomArgs{});
  }
  // Settling the events lets the page build and register its controller, which is then looked up.
  // The result is null if no such controller is registered by then.
  MeetingWaitingRoomController* open(const QVariant& arguments) {
    Navigator::main()->push(kWaitingRoute, arguments);
    test::settleEvents();
    return Registry::instance().find<MeetingWaitingRoomController>();
  }
  QString route() { return Navigator::main()->currentRoute(); }

  AppConfig savedConfig = AppConfig::current();
  ScopedVirtualClock clock;
  test::BackendDouble backend;
  test::MessagingEnvironment env;
  test::FakeRoomFactory rooms;
  QWidget window;
  RootView* root = nullptr;
};

TEST_F(MeetingWaitingRoomTest, AGuestWaitsIsPolledEvery2SecondsAndEntersOnceAdmitted) {
  const MeetingWaitingRoomArgs args = joinAndWait();
  EXPECT_EQ(args.slug, "wr");
  EXPECT_EQ(args.linkOrSlug, "wr");
  // The identity comes from the signed-in account, not from the guest name "Ann" given to the
  // join.
  EXPECT_EQ(args.identity, "user-101");
  EXPECT_FALSE(args.joinProof.isEmpty());
  EXPECT_EQ(rooms.script->made, 0);

  ProgramMeetingJoiner joiner;
  bool done = false;
  auto show = [&]() -> QCoro::Task<> {
    co_await joiner.showWaitingRoom(args);
    done = true;
  };
  auto showing = show();
  // The clock stands still in this wait, so the first poll cannot depend on the interval having
  // passed.
  ASSERT_TRUE(waitUntil([&] { return admissions() == 1; })) << "a poll at once";
  EXPECT_EQ(route(), kWaitingRoute);
  for (int tick = 2; tick <= 3; ++tick) {
    // One interval per round: the total becomes 2 and then 3, so a poll that came too early or
    // twice would overshoot the expected count.
    clock->advance(2000);
    ASSERT_TRUE(waitUntil([&] { return admissions() == tick; }));
  }
  const Json check = requestsTo("admission").back();
  EXPECT_EQ(check["query"]["identity"], Json({"user-101"}));
  EXPECT_EQ(check["headers"].value("X-Meet-Join-Proof", ""), args.joinProof.toStdString());
  // The guest is recognised by the join proof in its own header; the account's token is not sent,
  // although an account is signed in.
  EXPECT_FALSE(check["headers"].contains("Authorization"));

  admitEverybody();
  clock->advance(2000);
  ASSERT_TRUE(passTime([&] { return route() == kRoomRoute; }));
  EXPECT_TRUE(LiveKitMeetingService::instance().isConnected());
  EXPECT_EQ(rooms.script->made, 1) << "entered once, with the admission's own session";
  EXPECT_EQ(requestsTo("join").size(), 1u) << "no join after the admission";
  EXPECT_EQ(Registry::instance().find<MeetingWaitingRoomController>(), nullptr) << "the room replaced the wait";
  const int polled = admissions();
  // Three intervals pass, enough for three more polls if the timer were still running.
  clock->advance(6000);
  test::settleEvents();
  EXPECT_EQ(admissions(), polled) << "polling stops with the entry";
  EXPECT_TRUE(leaves().empty()) << "an entered guest does not leave the waiting list";
  EXPECT_FALSE(done) << "the tab waits for the room too";
  // Closing the room's page is what lets showWaitingRoom() finish, since it covers both the wait
  // and the room that replaced it.
  Navigator::main()->back();
  ASSERT_TRUE(waitUntil([&] { return done; }));
}

TEST_F(MeetingWaitingRoomTest, AnAdmittedGuestWhoLeftAndJoinsAgainGoesStraightIn) {
  const MeetingWaitingRoomArgs args = joinAndWait();
  // Admitted before the page opens, so the first poll already leads into the room.
  admitEverybody();
  ProgramMeetingJoiner joiner;
  bool shown = false;
  auto show = [&]() -> QCoro::Task<> {
    co_await joiner.showWaitingRoom(args);
    shown = true;
  };
  auto showing = show();
  ASSERT_TRUE(passTime([&] { return route() == kRoomRoute; }));
  Navigator::main()->back();
  ASSERT_TRUE(passTime([&] { return shown; }));
  // The first connection has to be over before the second join, or the connected check further
  // down could pass on the old room.
  drive(LiveKitMeetingService::instance().disconnect());
  ASSERT_FALSE(LiveKitMeetingService::instance().isConnected());

  // The entry is still admitted: the second join's reply carries the room, and nothing waits.
  const int polled = admissions();
  std::optional<MeetingWaitingRoomArgs> again =
      awaitSync(joiner.joinAndConnect({.guestName = QStringLiteral("Ann"), .target = QStringLiteral("wr")}));
  EXPECT_FALSE(again.has_value()) << "held in the waiting room again";
  EXPECT_TRUE(LiveKitMeetingService::instance().isConnected());
  EXPECT_EQ(rooms.script->made, 2);
  EXPECT_EQ(admissions(), polled);
}

TEST_F(MeetingWaitingRoomTest, NothingToWaitForGoesBackAtOnceWithoutARequest) {
  // Neither set names a meeting: the first is empty, the second has a guest name but no link or
  // slug.
  for (const QVariant& arguments : {QVariant(), QVariant(QVariantMap{{"guestName", "Ann"}})}) {
    // Cleared in each round, or the toast of the first round would satisfy the check in the
    // second.
    Toast::clear();
    backend.clearRequests();
    open(arguments);
    ASSERT_TRUE(waitUntil([&] { return route() != kWaitingRoute; }));
    ASSERT_TRUE(Toast::current().has_value());
    EXPECT_EQ(Toast::current()->title, "Could not join meeting");
    EXPECT_TRUE(backend.requests().empty());
  }
}

TEST_F(MeetingWaitingRoomTest, ALinkAloneIsPolledUnderItsSlugAndAFailedCheckKeepsWaiting) {
  backend.script({{"path", "/api/meet/wr/admission"}, {"origin", "meetings"}, {"status", 503}, {"json", {{"message", "down"}}}});
  MeetingWaitingRoomController* controller =
      open(QVariantMap{{"linkOrSlug", "https://127.0.0.1/wr?join_code=wr-code"}, {"identity", "guest-1"}});
  ASSERT_NE(controller, nullptr);
  // The slug is taken from the link's path, and the join code in its query is not part of it. With
  // no name in the arguments, the guest is called "Guest".
  EXPECT_EQ(controller->targetSlug(), "wr");
  EXPECT_EQ(controller->guestName, "Guest");
  ASSERT_TRUE(waitUntil([&] { return admissions() == 1; }));
  // The count rises when the double receives the request; the failed reply still has to reach the
  // controller before its state says anything.
  test::settleEvents();
  EXPECT_EQ(route(), kWaitingRoute);
  EXPECT_TRUE(controller->isPolling());
  clock->advance(2000);
  ASSERT_TRUE(waitUntil([&] { return admissions() == 2; }));
  EXPECT_FALSE(controller->isJoining());
}

TEST_F(MeetingWaitingRoomTest, LeavingSendsOneLeaveRequestHoweverTheRouteCloses) {
  // The button, twice.
  const MeetingWaitingRoomArgs args = joinAndWait();
  MeetingWaitingRoomController* controller = open(args.toArguments());
  ASSERT_NE(controller, nullptr);
  auto* screen = window.findChild<MeetingWaitingRoomScreen*>();
  ASSERT_NE(screen, nullptr);
  screen->leaveButton()->click();
  screen->leaveButton()->click();
  // The third call in a row, after two clicks. One recorded leave shows that the controller
  // ignores repeats while the first is under way.
  controller->leaveWaitingRoom();
  ASSERT_TRUE(passTime([&] { return route() != kWaitingRoute; }));
  EXPECT_EQ(leaves().size(), 1u);

  // The window's back action, refused by the page, leaves too.
  const MeetingWaitingRoomArgs again = joinAndWait();
  open(again.toArguments());
  // The page refuses the pop, hence false, and starts its own leave; the route closes only later,
  // so the test waits for it.
  EXPECT_FALSE(Navigator::main()->maybeBack());
  ASSERT_TRUE(passTime([&] { return route() != kWaitingRoute; }));
  EXPECT_EQ(leaves().size(), 2u);

  // Closed by other means while waiting.
  const MeetingWaitingRoomArgs third = joinAndWait();
  open(third.toArguments());
  ASSERT_TRUE(waitUntil([&] { return admissions() > 0; }));
  // This goes past the page's refusal and closes the route directly, so the leave request has to
  // come from the closing itself.
  Navigator::main()->back();
  ASSERT_TRUE(waitUntil([&] { return leaves().size() == 3u; }));
  EXPECT_EQ(leaves()[2]["identity"], "user-101");
  // Two more intervals, to catch a leave or poll sent late by a controller that is already closed.
  clock->advance(4000);
  test::settleEvents();
  EXPECT_EQ(leaves().size(), 3u);
}

TEST_F(MeetingWaitingRoomTest, HeldAgainDuringTheEntryTheGuestGoesBackToWaiting) {
  const MeetingWaitingRoomArgs args = joinAndWait();
  // Admitted by an answer without a session; the join it leads to gives the code, and the exchange of it
  // holds the guest again.
  backend.script({{"path", "/api/meet/wr/admission"}, {"origin", "meetings"}, {"status", 200},
                  {"json", {{"data", {{"admitted", true}}}}}});
  // Scripted after joinAndWait(), whose own join must get the double's real reply. The exchange is
  // not scripted, and since nobody was admitted in the double, it holds the guest.
  backend.script({{"path", "/api/meet/wr/join"}, {"origin", "meetings"}, {"status", 200},
                  {"json", {{"data", {{"join_code", "wr-code"}}}}}});
  MeetingWaitingRoomController* controller = open(args.toArguments());
  ASSERT_NE(controller, nullptr);
  ASSERT_TRUE(passTime([&] { return requestsTo("exchange").size() == 1u; }));
  // One join is from joinAndWait(), the other from the entry that the scripted admission started.
  EXPECT_EQ(requestsTo("join").size(), 2u);
  ASSERT_TRUE(passTime([&] { return !controller->isJoining() && controller->isPolling(); }));
  EXPECT_EQ(route(), kWaitingRoute);
  EXPECT_EQ(rooms.script->made, 0);
  // A leave pressed now is sent: the entry was sent back to waiting.
  controller->leaveWaitingRoom();
  ASSERT_TRUE(passTime([&] { return route() != kWaitingRoute; }));
  EXPECT_EQ(leaves().size(), 1u);
}

TEST_F(MeetingWaitingRoomTest, AnEntryThatEndsAfterTheRouteClosedLeavesTheRoom) {
  const MeetingWaitingRoomArgs args = joinAndWait();
  admitEverybody();
  // The gate keeps the fake room connecting until it is completed, which leaves time to act in the
  // middle of an entry. It must be set before the page opens, as the first poll already starts the
  // entry.
  rooms.script->connectGate = Completion();
  MeetingWaitingRoomController* controller = open(args.toArguments());
  ASSERT_NE(controller, nullptr);
  ASSERT_TRUE(passTime([&] { return rooms.script->made == 1; }));
  EXPECT_TRUE(controller->isJoining());
  // The route closes while the room connects: no leave request (the entry began), and the room the entry
  // makes is left instead of opened.
  Navigator::main()->back();
  EXPECT_EQ(route(), kBase);
  rooms.script->connectGate->complete();
  // One room made and none alive: the room from the late entry was dropped and no second one was
  // tried.
  ASSERT_TRUE(passTime([&] { return rooms.script->alive == 0 && rooms.script->made == 1; }));
  ASSERT_TRUE(passTime([&] { return !LiveKitMeetingService::instance().room(); }));
  EXPECT_EQ(route(), kBase);
  EXPECT_TRUE(leaves().empty());
}

TEST_F(MeetingWaitingRoomTest, LeavingWhileTheEntryConnectsDoesNotOpenTheRoom) {
  const MeetingWaitingRoomArgs args = joinAndWait();
  admitEverybody();
  rooms.script->connectGate = Completion();
  MeetingWaitingRoomController* controller = open(args.toArguments());
  ASSERT_NE(controller, nullptr);
  ASSERT_TRUE(passTime([&] { return rooms.script->made == 1; }));
  // Unlike the test before, the guest leaves through the controller while its page is still open.
  // The entry has to notice this once the gate opens, leave the room and return to the base page.
  controller->leaveWaitingRoom();
  rooms.script->connectGate->complete();
  ASSERT_TRUE(passTime([&] { return route() == kBase && !LiveKitMeetingService::instance().room(); }));
  EXPECT_EQ(rooms.script->alive, 0);
  EXPECT_TRUE(leaves().empty()) << "the entry had begun";
}

}  // namespace
}  // namespace tolvane

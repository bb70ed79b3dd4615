// The meeting room on its route, over the room controller and a scripted media room that the meeting
// service connects: participants come and go on the stage, chat raises the unread badge, the back action
// asks once, and the ended panel covers the room and closes it after five seconds.
#include "cache/await_sync.h"
#include "core/clock.h"
#include "core/config/app_config.h"
#include "presentation/navigation/motion.h"
#include "presentation/navigation/navigator.h"
#include "presentation/navigation/overlay.h"
#include "core/registry.h"
#include "presentation/navigation/routes.h"
#include "data_sources/api_datasource.h"
#include "doubles/backend/backend_double.h"
#include "meeting_room/fake_media_room.h"
#include "meeting_room/meeting_participants.h"
#include "presentation/root_view.h"
#include "presentation/screens/meeting_room/meeting_controls.h"
#include "presentation/screens/meeting_room/meeting_controls_bar.h"
#include "presentation/screens/meeting_room/meeting_participant_tile.h"
#include "presentation/screens/meeting_room/meeting_room_controller.h"
#include "presentation/screens/meeting_room/meeting_room_header.h"
#include "presentation/screens/meeting_room/meeting_room_page.h"
#include "presentation/screens/meeting_room/meeting_room_panels.h"
#include "presentation/screens/meeting_room/meeting_room_screen.h"
#include "presentation/screens/meeting_room/meeting_sheet_views.h"
#include "presentation/screens/meeting_room/meeting_sheets.h"
#include "presentation/screens/meeting_room/meeting_video_stage.h"
#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/toast.h"
#include "services/meetings/livekit_meeting_service.h"
#include "services/messaging/messaging_environment.h"
#include "support/test_environment.h"

#include "services/sip/audio_device_fakes.h"
#include "services/sip/audio_device_service.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane {
namespace {

using test::person;
using test::Track;
using test::waitUntil;

// Fixture that runs the real navigator, meeting service and room controller against a backend
// double, with only the media room and the audio engine replaced. Each test calls `open()` to join
// and show the room, then drives `room` as the far side and reads the result from the screen and
// `controller`. Both of those are guarded pointers, because the service and the page, not the
// fixture, decide when the objects go.
class MeetingRoomScreenTest : public ::testing::Test {
 protected:
  // The order matters: the backend's address must be in place before the datasource is built from
  // it, and the services must be registered before the page is defined and a join begins.
  void SetUp() override {
    motion::setEnabled(false);
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    AppConfig::setCurrent(backend.config());
    Registry::instance().put<ApiDatasource>(new ApiDatasource(backend.config()), {}, RegistryScope::Process);
    env.signIn({test::messagingAccount(101, 7, "tok-avery-1", {"meeting.read", "meeting.create"})});
    // Joining applies the preferred audio devices first: the fake engine answers at once.
    Registry::instance().put<AudioDeviceService>(
        new AudioDeviceService(std::make_unique<test::FakeAudioEngine>(), {}), {}, RegistryScope::Process);
    // Whatever factory is registered is taken out first, so that the service picks up the scripted
    // one when it connects.
    Registry::instance().remove<MediaRoomFactory>();
    // The service receives ownership of the room through the unique pointer, while the fixture
    // only keeps a watching pointer to script it. Every connect makes a fresh room and points
    // `room` at it.
    Registry::instance().put<MediaRoomFactory>(new MediaRoomFactory([this]() -> std::unique_ptr<MediaRoom> {
      auto made = std::make_unique<test::FakeMediaRoom>();
      room = made.get();
      return made;
    }));
    window.resize(1100, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    root = new RootView(&window);
    layout->addWidget(root);
    window.show();
    // A plain page lies under the meeting room, so closing the room has somewhere to land. Tests
    // recognise a finished close by this route becoming current.
    nav().define({.path = QStringLiteral("/meetings-before"), .build = [](const QVariant&) { return new QWidget; }});
    defineMeetingRoomPage(nav());
    nav().push(QStringLiteral("/meetings-before"));
  }
  // Takes things down from the outside in: sheets, then the room's page, then the connection, and
  // the registered services last. Views and pending calls can still reach those services until the
  // steps before have finished.
  void TearDown() override {
    MeetingSheets::closeAll();
    // Stops at the first route that is not the meeting room, so it is harmless when the test has
    // already closed the page itself.
    nav().offUntil([](const QString& route) { return route != routePath(Routes::meetingRoom); });
    test::awaitSync(LiveKitMeetingService::instance().disconnect());
    // A reply that arrives after the datasource is removed would find its owner gone, so all
    // requests must have finished before the removals below.
    waitUntil([] { return ApiDatasource::instance().requestsInFlight() == 0; });
    Toast::clear();
    // The root view is a child of `window`, yet it is deleted here by hand so that its pages are
    // destroyed while the services are still registered. Qt takes a deleted child off its parent,
    // so the window does not delete it a second time.
    delete root;
    test::settleEvents();
    Registry::instance().remove<MediaRoomFactory>();
    Registry::instance().remove<AudioDeviceService>();
    Registry::instance().remove<ApiDatasource>();
    AppConfig::setCurrent(savedConfig);
  }

  Navigator& nav() { return root->navigator(); }

  // `advance` moves the test's virtual clock while the join waits on it.
  MeetingRoomScreen* open(const std::function<void(qint64)>& advance = {}) {
    // The session joins as a plain participant, and its title is what the header is expected to
    // show. The address is on the local machine and no server is needed there, since the scripted
    // factory supplies the room.
    MeetingSession session;
    session.meetingId = 77;
    session.hostUserId = 5;
    session.title = QStringLiteral("Weekly sync");
    session.slug = QStringLiteral("weekly");
    session.role = QStringLiteral("participant");
    session.livekitUrl = QStringLiteral("wss://127.0.0.1:9");
    session.token = QStringLiteral("room-token");
    session.roomName = QStringLiteral("room-1");
    bool joined = false;
    // The wrapper sets the flag whether the join succeeds or throws, so the wait below ends in
    // both cases and a failed join shows up in the later checks instead of as a timeout. The
    // lambda captures nothing: the task and the flag pointer are parameters, which are kept in the
    // coroutine's own frame.
    auto joining = [](QCoro::Task<MediaRoom*> t, bool* flag) -> QCoro::Task<> {
      try {
        co_await std::move(t);
      } catch (...) {
      }
      *flag = true;
    };
    [[maybe_unused]] auto running = joining(LiveKitMeetingService::instance().connect(session), &joined);
    // With a virtual clock nothing moves by itself, so each poll pushes time on by 10 ms until the
    // join is done. Without `advance` the join runs on real time.
    EXPECT_TRUE(waitUntil([&] {
      if (!joined && advance) advance(10);
      return joined;
    }));
    EXPECT_TRUE(room);
    // The page is pushed only after the join has ended, and the controller is looked up after the
    // push, since it belongs to the page's lifetime.
    nav().push(routePath(Routes::meetingRoom));
    test::settleEvents();
    controller = Registry::instance().find<MeetingRoomController>();
    return qobject_cast<MeetingRoomScreen*>(nav().currentPage());
  }

  QStringList shownSids(MeetingRoomScreen* screen) {
    QStringList sids;
    for (MeetingParticipantTile* t : screen->stage()->tiles()) sids << t->sid();
    return sids;
  }

  // Initialised when the fixture is constructed, which is before `SetUp` installs the backend's
  // configuration, so it holds the configuration to put back.
  AppConfig savedConfig = AppConfig::current();
  test::BackendDouble backend;
  test::MessagingEnvironment env;
  QWidget window;
  RootView* root = nullptr;
  QPointer<test::FakeMediaRoom> room;
  QPointer<MeetingRoomController> controller;
};

TEST_F(MeetingRoomScreenTest, ParticipantsComeAndGoOnTheStage) {
  MeetingRoomScreen* screen = open();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(controller);
  EXPECT_EQ(screen->header()->title()->text(), QStringLiteral("Weekly sync"));
  EXPECT_EQ(shownSids(screen), QStringList{QStringLiteral("PA_local")});
  EXPECT_EQ(screen->stage()->tile(QStringLiteral("PA_local"))->shownName(), QStringLiteral("Ann Lee (You)"));

  // The layout is left on automatic here, so the number of people picks the arrangement: two give
  // the sidebar, and the third below turns it into tiles.
  room->join(person(QStringLiteral("PB"), QStringLiteral("Bo Lin"), Track::On, Track::On));
  ASSERT_TRUE(waitUntil([&] { return screen->stage()->tiles().size() == 2; }));
  EXPECT_EQ(screen->stage()->shownMode(), MeetingLayoutMode::Sidebar);
  // The remote camera is the main tile; the user's own sits in the strip.
  EXPECT_EQ(screen->stage()->mainSid(), QStringLiteral("PB"));
  // The count includes the user: one local plus one remote makes 2.
  EXPECT_EQ(screen->header()->participantsButton()->text(), QStringLiteral("2"));

  room->join(person(QStringLiteral("PC"), QStringLiteral("Cy"), Track::On, Track::Off));
  ASSERT_TRUE(waitUntil([&] { return screen->stage()->tiles().size() == 3; }));
  EXPECT_EQ(screen->stage()->shownMode(), MeetingLayoutMode::Tiled);

  // Pinning a strip tile in the automatic layout switches to the spotlight.
  controller->layout().setLayoutMode(MeetingLayoutMode::Sidebar);
  test::settleEvents();
  // The signal is emitted directly, which tests the path from the stage to the controller without
  // depending on where a strip tile is drawn.
  Q_EMIT screen->stage()->pinRequested(QStringLiteral("PC"));
  test::settleEvents();
  EXPECT_EQ(controller->layout().layoutMode(), MeetingLayoutMode::Sidebar);
  EXPECT_EQ(screen->stage()->mainSid(), QStringLiteral("PC"));

  room->leave(QStringLiteral("PB"));
  ASSERT_TRUE(waitUntil([&] { return screen->stage()->tiles().size() == 2; }));
  EXPECT_FALSE(screen->stage()->tile(QStringLiteral("PB")));
}

TEST_F(MeetingRoomScreenTest, ChatRaisesTheBadgeUntilOpened) {
  MeetingRoomScreen* screen = open();
  ASSERT_TRUE(screen);
  room->join(person(QStringLiteral("PB"), QStringLiteral("Bo Lin")));
  // Eleven messages go past the largest number the badge writes out: the controller counts 11
  // exactly, while the button shows "9+".
  for (int i = 0; i < 11; ++i) room->say(QStringLiteral("user-PB"), QStringLiteral("message %1").arg(i));
  ASSERT_TRUE(waitUntil([&] { return controller->chat().unreadChatCount() == 11; }));
  EXPECT_EQ(screen->controls()->chat()->badgeText(), QStringLiteral("9+"));

  screen->controls()->chat()->click();
  ASSERT_TRUE(waitUntil([&] { return MeetingSheets::openChat() != nullptr; }));
  EXPECT_EQ(screen->controls()->chat()->badgeText(), QString());
  EXPECT_TRUE(screen->controls()->chat()->isHighlighted());
  EXPECT_EQ(MeetingSheets::openChat()->shownTexts().size(), 11);
  // Read while open: not unread.
  room->say(QStringLiteral("user-PB"), QStringLiteral("one more"));
  // The wait for the twelfth text comes first. Checking the unread count straight away could pass
  // merely because the message had not arrived yet.
  ASSERT_TRUE(waitUntil([&] { return MeetingSheets::openChat()->shownTexts().size() == 12; }));
  EXPECT_EQ(controller->chat().unreadChatCount(), 0);

  MeetingSheets::closeAll();
  ASSERT_TRUE(waitUntil([&] { return !controller->chat().isChatOpen(); }));
  EXPECT_FALSE(screen->controls()->chat()->isHighlighted());
}

TEST_F(MeetingRoomScreenTest, BackAsksOnceAndTheEndedPanelClosesTheRoomAfterFiveSeconds) {
  // The virtual clock must exist before the join, so that the pauses in joining and the later
  // countdown all run on the same time.
  ScopedVirtualClock clock;
  MeetingRoomScreen* screen = open([&](qint64 ms) { clock->advance(ms); });
  ASSERT_TRUE(screen);
  const int overlaysBefore = root->overlay().openCount();
  // Two back actions in quick succession: one leave dialog.
  EXPECT_FALSE(nav().maybeBack());
  EXPECT_FALSE(nav().maybeBack());
  test::settleEvents();
  EXPECT_EQ(root->overlay().openCount(), overlaysBefore + 1);
  EXPECT_EQ(nav().currentRoute(), routePath(Routes::meetingRoom));

  room->end(RoomLeaveReason::RoomDeleted);
  test::settleEvents();
  // The ended panel covers the whole room, the header included, and closed the dialog.
  ASSERT_TRUE(screen->endedOverlay()->isVisible());
  EXPECT_EQ(screen->endedOverlay()->geometry(), screen->rect());
  EXPECT_TRUE(screen->endedOverlay()->geometry().contains(screen->header()->geometry()));
  EXPECT_EQ(screen->endedOverlay()->titleText(), QStringLiteral("Meeting ended"));
  EXPECT_TRUE(screen->stage()->tiles().isEmpty());
  EXPECT_FALSE(screen->controls()->leave()->isActionEnabled());

  // The room is torn down first (a short pause, then the disconnect); the five seconds run after that.
  const auto advance = [&](qint64 ms) { clock->advance(ms); };
  // After 4.7 s the page must still be there, and after 5.7 s in all it must be gone. The margin
  // of 0.7 s past the five seconds leaves room for the teardown that runs before the countdown.
  test::settleAsTimePasses(advance, 4'700);
  EXPECT_EQ(nav().currentRoute(), routePath(Routes::meetingRoom));
  test::settleAsTimePasses(advance, 1'000);
  EXPECT_EQ(nav().currentRoute(), QStringLiteral("/meetings-before"));
  EXPECT_EQ(nav().depth(), 1);
}

TEST_F(MeetingRoomScreenTest, RemovedUserSeesWhyAndGoesBackAtOnce) {
  MeetingRoomScreen* screen = open();
  ASSERT_TRUE(screen);
  // A second watching pointer to the same room. It turns null when the room is destroyed, which is
  // how the last check sees that the controller has really let go of it.
  const QPointer<QObject> media(room);
  room->end(RoomLeaveReason::ParticipantRemoved);
  ASSERT_TRUE(waitUntil([&] { return screen->endedOverlay()->isVisible(); }));
  EXPECT_EQ(screen->endedOverlay()->titleText(), QStringLiteral("Host removed you"));
  // A back action closes the ended meeting without a dialog.
  EXPECT_FALSE(nav().maybeBack());
  ASSERT_TRUE(waitUntil([&] { return nav().currentRoute() == QStringLiteral("/meetings-before"); }));
  // The controller leaves the room after a short pause of its own; the room goes once it has.
  ASSERT_TRUE(waitUntil([&] { return media.isNull(); }));
}

}  // namespace
}  // namespace tolvane

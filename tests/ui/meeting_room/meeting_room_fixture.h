#pragma once

// A window with the program's root view (toasts, dialogs, the navigator with a page under "/meeting-room"),
// the backend double as the meetings endpoint, a signed-in account (user 101 of organisation 7), the virtual
// clock, and the meeting service connecting scripted rooms. `open` makes the room's controller as the route
// does; `close` lets it go as the route's end does.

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
#include "meeting_room/scripted_meeting_room.h"
#include "presentation/root_view.h"
#include "presentation/screens/meeting_room/meeting_room_controller.h"
#include "presentation/widgets/toast.h"
#include "services/meetings/livekit_meeting_service.h"
#include "services/messaging/messaging_environment.h"
#include "services/sip/audio_device_fakes.h"
#include "services/sip/audio_device_service.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane::test {

class MeetingRoomFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    motion::setEnabled(false);
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    AppConfig::setCurrent(backend.config());
    Registry::instance().put<ApiDatasource>(new ApiDatasource(backend.config()), {}, RegistryScope::Process);
    env.signIn({messagingAccount(101, 7, "tok-avery-1",
                                 {QStringLiteral("meeting.read"), QStringLiteral("meeting.create")})});
    ScriptedMeetingRoom::install();
    // Joining applies the preferred audio devices first: the fake engine answers at once.
    Registry::instance().put<AudioDeviceService>(
        new AudioDeviceService(std::make_unique<FakeAudioEngine>(), {}), {}, RegistryScope::Process);
    window.resize(1100, 760);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    root = new RootView(&window);
    layout->addWidget(root);
    for (const char* path : {"/", "/meeting-room"})
      Navigator::main()->define({.path = QString::fromLatin1(path), .build = [path](const QVariant&) -> QWidget* {
                                   return new QLabel(QString::fromLatin1(path));
                                 }});
    Navigator::main()->offAll(QStringLiteral("/"));
    window.show();
  }

  void TearDown() override {
    close();
    // What the service still holds goes, on the clock, before the next case.
    [[maybe_unused]] auto leaving = LiveKitMeetingService::instance().disconnect();
    runUntil([] { return !LiveKitMeetingService::instance().room(); });
    waitUntil([] { return ApiDatasource::instance().requestsInFlight() == 0; });
    settleAsTimePasses([this](qint64 ms) { clock->advance(ms); }, 1'000);
    Toast::clear();
    delete root;
    settleEvents();
    ScriptedMeetingRoom::uninstall();
    Registry::instance().remove<AudioDeviceService>();
    Registry::instance().remove<ApiDatasource>();
    AppConfig::setCurrent(savedConfig);
  }

  // The route's opening: the page on top and a new controller for it.
  MeetingRoomController& open() {
    close();
    Navigator::main()->push(QStringLiteral("/meeting-room"));
    controller = new MeetingRoomController(LiveKitMeetingService::instance());
    return *controller;
  }
  // The route's end: the controller goes (and with it any room it still holds, without waiting).
  void close() {
    if (!controller) return;
    delete controller.data();
    settleEvents();
    if (currentRoute() == QStringLiteral("/meeting-room")) Navigator::main()->back();
    runUntil([] { return !LiveKitMeetingService::instance().room(); });
  }

  MeetingSession session(std::optional<qint64> meetingId = std::nullopt) {
    MeetingSession s;
    s.meetingId = meetingId;
    if (meetingId) s.hostUserId = 101;
    s.title = QStringLiteral("Weekly sync");
    s.slug = QStringLiteral("weekly-sync");
    s.livekitUrl = QStringLiteral("wss://media.example.test");
    s.token = QStringLiteral("room-token");
    s.roomName = QStringLiteral("room-1");
    return s;
  }
  // Joining may wait on the clock (leaving an earlier room pauses before its leave): the virtual clock moves.
  void connectRoom(const MeetingSession& s) {
    MediaRoom* connected = nullptr;
    bool finished = false;
    auto runner = [](QCoro::Task<MediaRoom*> t, MediaRoom** room, bool* flag) -> QCoro::Task<> {
      try {
        *room = co_await std::move(t);
      } catch (...) {
      }
      *flag = true;
    };
    [[maybe_unused]] auto running = runner(LiveKitMeetingService::instance().connect(s), &connected, &finished);
    ASSERT_TRUE(runUntil([&] { return finished; }));
    ASSERT_TRUE(connected);
  }
  // A meeting of organisation 7 hosted by `hostId`; its id.
  qint64 seedMeeting(qint64 hostId, const Json& extra = Json::object()) {
    Json meeting = {{"title", "Weekly sync"}, {"status", "live"}, {"host_user_id", hostId}};
    meeting.update(extra);
    const Json stored = backend.control("POST", QStringLiteral("/meetings/seed"),
                                        {{"organization_id", 7}, {"meetings", Json::array({meeting})}});
    return stored["meetings"][0]["id"].get<qint64>();
  }
  static QString meetingPath(qint64 id, const char* tail) {
    return QStringLiteral("/api/organization/7/meetings/%1%2").arg(id).arg(QString::fromLatin1(tail));
  }

  // Runs the event loop with the virtual clock moving on in 10 ms steps until `done` holds.
  bool runUntil(const std::function<bool()>& done) {
    return waitUntil([&] {
      if (done()) return true;
      clock->advance(10);
      return done();
    });
  }
  // Waits for a task of the room on the virtual clock.
  void awaitRoom(QCoro::Task<> task) {
    bool finished = false;
    auto runner = [](QCoro::Task<> t, bool* flag) -> QCoro::Task<> {
      try {
        co_await std::move(t);
      } catch (...) {
      }
      *flag = true;
    };
    [[maybe_unused]] auto running = runner(std::move(task), &finished);
    EXPECT_TRUE(runUntil([&] { return finished; }));
  }

  QString toastText() {
    const auto t = Toast::current();
    return t ? t->title + QStringLiteral(" | ") + t->message : QString();
  }
  int openToasts() { return Toast::current() ? 1 : 0; }

  QList<QPushButton*> visible(const char* name) {
    QList<QPushButton*> out;
    for (QPushButton* b : window.findChildren<QPushButton*>(QString::fromLatin1(name)))
      if (b->isVisible()) out << b;
    return out;
  }
  int visibleButtons(const char* name) { return int(visible(name).size()); }
  // Clicks the one visible button of that name when it shows `text`.
  bool clickVisible(const char* name, const char* text) {
    const QList<QPushButton*> found = visible(name);
    if (found.size() != 1 || found[0]->text() != QString::fromUtf8(text)) return false;
    found[0]->click();
    return true;
  }
  void watchClosed(const OverlayHandle& handle, bool* closed) {
    auto waiter = [](Completion done, bool* flag) -> QCoro::Task<> {
      co_await done;
      *flag = true;
    };
    [[maybe_unused]] auto watching = waiter(handle.closed(), closed);
  }

  ScopedVirtualClock clock;
  AppConfig savedConfig = AppConfig::current();
  BackendDouble backend;
  MessagingEnvironment env;
  QWidget window;
  RootView* root = nullptr;
  QPointer<MeetingRoomController> controller;
};

}  // namespace tolvane::test

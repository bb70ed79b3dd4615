// The meeting room's controller over a scripted media room that the real meeting service connects, in a
// window with the program's toasts and dialogs, against the backend double (meetings endpoint) on the
// virtual clock. The host tools against the media-server double are in meeting_room_host_test.cpp.
#include "meeting_room/meeting_room_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>

namespace tolvane {
namespace {

using test::ScriptedMeetingRoom;

// Leaves the track list empty, so the participant has no microphone or camera until a test calls
// `room.publish`. The name goes in untrimmed, which lets tests feed blanks and padding.
RoomParticipant remote(const char* sid, const char* identity, const char* name = "") {
  RoomParticipant p;
  p.sid = QString::fromLatin1(sid);
  p.identity = QString::fromLatin1(identity);
  p.name = QString::fromLatin1(name);
  return p;
}

// The kind follows from the source: a microphone gives audio, anything else video, so a camera and
// a screen share both come out as video.
TrackPublication track(const char* sid, TrackSource source, bool muted = false) {
  TrackPublication t;
  t.sid = QString::fromLatin1(sid);
  t.source = source;
  t.type = source == TrackSource::Microphone ? TrackKind::Audio : TrackKind::Video;
  t.muted = muted;
  return t;
}

class MeetingRoomControllerTest : public test::MeetingRoomFixture {
 protected:
  // Starts a share and picks the first screen in the picker; the toggle's task.
  QCoro::Task<> shareFirstScreen(MeetingRoomController& c) {
    // Not a coroutine itself: it starts the toggle, which suspends at the picker, and hands the
    // same task back, so the caller's `isReady()` speaks of the whole toggle. Waiting for the task
    // before the click below would never end.
    auto sharing = c.media().toggleScreenShare();
    test::settleEvents();
    // A non-fatal check, since a fatal googletest assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(clickVisible("ScreenSharePickerShare", "Share"));
    return sharing;
  }
};

TEST_F(MeetingRoomControllerTest, OpeningWithoutAConnectedRoomSaysSoAndGoesBack) {
  MeetingRoomController& c = open();
  EXPECT_FALSE(c.room());
  // `waitUntil` leaves the virtual clock alone, so the way back may not depend on any delay.
  ASSERT_TRUE(test::waitUntil([&] { return currentRoute() == QStringLiteral("/"); }));
  // `toastText` joins title and message with " | ", so a toast without a message ends in the bare
  // separator. An empty string would mean no toast at all.
  EXPECT_EQ(toastText(), "Meeting is not connected | ");
}

TEST_F(MeetingRoomControllerTest, RoomEventsReachTheObservables) {
  connectRoom(session());
  ScriptedMeetingRoom& room = *ScriptedMeetingRoom::latest();
  // Set before the controller exists: it has to read the room's present state when it opens and
  // not rely on later events alone.
  room.setRecording(true);
  MeetingRoomController& c = open();
  EXPECT_EQ(c.room(), &room);
  EXPECT_TRUE(c.recording().isRecording());
  EXPECT_TRUE(c.media().isMicEnabled());
  ASSERT_EQ(c.participantCount(), 1);

  // Only growth is checked, since a join and a publication may raise the version by more than one
  // step.
  const int before = c.participantsVersion();
  room.join(remote("PA_b", "user-7", "  Blake  "));
  room.publish(QStringLiteral("PA_b"), track("TR_cam", TrackSource::Camera));
  EXPECT_GT(c.participantsVersion(), before);
  const QVector<RoomParticipant> people = c.participants();
  ASSERT_EQ(people.size(), 2);
  // The local participant comes first and the others follow in the order they joined. Other tests
  // index into the list on the strength of this.
  EXPECT_EQ(people[0].sid, "PA_local");
  EXPECT_TRUE(c.isLocalParticipant(people[0]));
  EXPECT_EQ(c.displayName(people[1]), "Blake");

  // The user's own switches as the room reports them (a moderator's mute arrives this way).
  awaitRoom(room.setMicrophoneEnabled(false));
  // The switch was made on the room and not through the controller, so the flag can only have
  // followed the room's own report.
  EXPECT_FALSE(c.media().isMicEnabled());

  // Recording switched by someone else: the flag and a toast.
  room.setRecording(false);
  // The room was recording when the controller opened, so this is a real change. It shows a toast
  // because the user did not ask for it here; after the user's own toggle the room's event stays
  // silent.
  EXPECT_FALSE(c.recording().isRecording());
  EXPECT_EQ(toastText(), "Recording stopped | ");
}

TEST_F(MeetingRoomControllerTest, DisplayNamesFallBackToIdentityThenParticipant) {
  connectRoom(session());
  MeetingRoomController& c = open();
  // The first of name and identity that is not blank after trimming wins. "  " with " guest-9 "
  // gives "guest-9", and "" with " " leaves nothing, so the fixed word "Participant" is shown.
  const struct {
    const char* name;
    const char* identity;
    const char* shown;
  } cases[] = {{" Ann ", "user-1", "Ann"}, {"  ", " guest-9 ", "guest-9"}, {"", " ", "Participant"}};
  for (const auto& k : cases) EXPECT_EQ(c.displayName(remote("PA_x", k.identity, k.name)), k.shown) << k.shown;
}

TEST_F(MeetingRoomControllerTest, ChatCountsUnreadOnlyWhileClosedAndNamesTheSender) {
  connectRoom(session());
  ScriptedMeetingRoom& room = *ScriptedMeetingRoom::latest();
  room.join(remote("PA_b", "user-7", "Blake"));
  MeetingRoomController& c = open();

  // Of these five messages three are kept: the whitespace-only text and the one on another topic
  // are dropped. A known identity is shown by its name, an unknown one as it stands, and an empty
  // one as "Participant".
  room.say(QStringLiteral("user-7"), QStringLiteral(" hello "));
  room.say(QStringLiteral("stranger"), QStringLiteral("who am I"));
  room.say(QString(), QStringLiteral("nobody"));
  room.say(QStringLiteral("user-7"), QStringLiteral("   "));
  room.say(QStringLiteral("user-7"), QStringLiteral("other topic"), QStringLiteral("lk.other"));
  ASSERT_EQ(c.chat().chatMessages.size(), 3);
  EXPECT_EQ(c.chat().unreadChatCount(), 3);
  // The text is trimmed before it is stored. The last field is false for a message from someone
  // else and true for the user's own.
  EXPECT_EQ(c.chat().chatMessages.at(0), (MeetingChatMessage{"Blake", "hello", false}));
  EXPECT_EQ(c.chat().chatMessages.at(1).senderName, "stranger");
  EXPECT_EQ(c.chat().chatMessages.at(2).senderName, "Participant");

  // Opening clears the count and also holds it at zero: the message that follows is stored but not
  // counted until the chat is closed again.
  c.chat().markChatOpened();
  EXPECT_EQ(c.chat().unreadChatCount(), 0);
  room.say(QStringLiteral("user-7"), QStringLiteral("seen at once"));
  EXPECT_EQ(c.chat().unreadChatCount(), 0);
  // Counting starts afresh from zero after closing, so one more message gives 1, not 4 or 5.
  c.chat().markChatClosed();
  room.say(QStringLiteral("user-7"), QStringLiteral("later"));
  EXPECT_EQ(c.chat().unreadChatCount(), 1);
}

TEST_F(MeetingRoomControllerTest, OlderChatPacketsAreReadOrIgnoredByTheirForm) {
  connectRoom(session());
  ScriptedMeetingRoom& room = *ScriptedMeetingRoom::latest();
  room.join(remote("PA_b", "user-7", "Blake"));
  MeetingRoomController& c = open();
  // A JSON object needs a "message" string that is not blank; a number, a missing key or spaces
  // drop it. Only the boolean true in "ignoreLegacy" drops a packet, so "yes" does not. Text that
  // is no JSON object, even the valid array "[1, 2]", is shown as plain words. Both chat topics
  // are read, and "lk.reactions" is not.
  const struct {
    const char* topic;
    const char* payload;
    const char* shown;  // nullptr: ignored
  } cases[] = {
      {"lk-chat-topic", R"({"message": "  trimmed  "})", "trimmed"},
      {"lk.chat", R"({"message": "twice", "ignoreLegacy": true})", nullptr},
      {"lk.chat", R"({"message": "kept", "ignoreLegacy": "yes"})", "kept"},
      {"lk.chat", "  plain words  ", "plain words"},
      {"lk.chat", "[1, 2]", "[1, 2]"},
      {"lk.chat", R"({"message": 5})", nullptr},
      {"lk.chat", R"({"message": "   "})", nullptr},
      {"lk.chat", R"({"text": "no message"})", nullptr},
      {"lk.reactions", "hello", nullptr},
      {"lk.chat", "   ", nullptr},
  };
  for (const auto& k : cases) {
    // The cases share one meeting and its list keeps growing, so each case is measured against the
    // size just before its packet.
    const qsizetype before = c.chat().chatMessages.size();
    // A packet names its sender by sid, whereas `say` above gives an identity; both must lead to
    // the name "Blake".
    room.packet(QByteArray(k.payload), QString::fromLatin1(k.topic), QStringLiteral("PA_b"));
    if (!k.shown) {
      EXPECT_EQ(c.chat().chatMessages.size(), before) << k.payload;
      continue;
    }
    ASSERT_EQ(c.chat().chatMessages.size(), before + 1) << k.payload;
    EXPECT_EQ(c.chat().chatMessages.value().last(), (MeetingChatMessage{"Blake", k.shown, false})) << k.payload;
  }
  // No sender is given here, so there is no participant to look up and the fallback name is used.
  room.packet(QByteArray("anonymous"), QStringLiteral("lk.chat"));
  EXPECT_EQ(c.chat().chatMessages.value().last().senderName, "Participant");
}

TEST_F(MeetingRoomControllerTest, SendingChatShowsTheOwnNameAndRefusesBlanks) {
  connectRoom(session());
  ScriptedMeetingRoom& room = *ScriptedMeetingRoom::latest();
  MeetingRoomController& c = open();
  // A blank message stops before the room: nothing is sent, and no row is added.
  awaitRoom(c.chat().sendChatMessage(QStringLiteral("   ")));
  EXPECT_TRUE(room.sent.isEmpty());
  EXPECT_TRUE(c.chat().chatMessages.isEmpty());

  awaitRoom(c.chat().sendChatMessage(QStringLiteral("  hi all ")));
  // The scripted room records each message as topic and text, so this also shows that the padding
  // was cut before sending and not just for display.
  EXPECT_EQ(room.sent, QStringList{"lk.chat:hi all"});
  ASSERT_EQ(c.chat().chatMessages.size(), 1);
  EXPECT_EQ(c.chat().chatMessages.at(0), (MeetingChatMessage{"User 101", "hi all", true}));
  // The chat was never opened in this test, so the zero shows that the user's own messages do not
  // count as unread.
  EXPECT_EQ(c.chat().unreadChatCount(), 0);

  // A failed send adds no row: the list stays at the one message that did go out, and the toast
  // tells the user about the other.
  room.failSend = true;
  awaitRoom(c.chat().sendChatMessage(QStringLiteral("lost")));
  EXPECT_EQ(c.chat().chatMessages.size(), 1);
  EXPECT_EQ(toastText(), "Could not send message | ");
}

TEST_F(MeetingRoomControllerTest, SwitchFailuresLeaveTheFlags) {
  connectRoom(session());
  ScriptedMeetingRoom& room = *ScriptedMeetingRoom::latest();
  MeetingRoomController& c = open();
  // The camera starts switched on, so the first toggle turns it off. This shows that toggling
  // works before failures are switched on below.
  awaitRoom(c.media().toggleCamera());
  EXPECT_FALSE(c.media().isCameraEnabled());
  room.failSwitches = true;
  awaitRoom(c.media().toggleMicrophone());
  // The microphone was on and the room refused the change, so the flag must still say on; a flag
  // flipped ahead of the answer and not put back would fail here.
  EXPECT_TRUE(c.media().isMicEnabled());
  EXPECT_EQ(toastText(), "Something went wrong | ");
}

TEST_F(MeetingRoomControllerTest, PinningAndTheSpotlightRules) {
  connectRoom(session());
  ScriptedMeetingRoom& room = *ScriptedMeetingRoom::latest();
  MeetingRoomController& c = open();
  // Alone: the user.
  ASSERT_TRUE(c.layout().resolveSpotlight(c.participants()));
  EXPECT_EQ(c.layout().resolveSpotlight(c.participants())->sid, "PA_local");
  // With nobody in the list there is no spotlight, so callers must be ready for an empty result.
  EXPECT_FALSE(c.layout().resolveSpotlight({}));

  room.join(remote("PA_b", "user-7", "Blake"));
  room.join(remote("PA_c", "user-8", "Casey"));
  EXPECT_EQ(c.layout().resolveSpotlight(c.participants())->sid, "PA_b");  // the first remote
  // A muted camera does not count as live. Blake joined first but is passed over for Casey, whose
  // camera is running.
  room.publish(QStringLiteral("PA_b"), track("TR_b", TrackSource::Camera, /*muted=*/true));
  room.publish(QStringLiteral("PA_c"), track("TR_c", TrackSource::Camera));
  EXPECT_EQ(c.layout().resolveSpotlight(c.participants())->sid, "PA_c");  // the first live camera
  room.publishLocal(track("TR_s", TrackSource::ScreenShare));
  EXPECT_EQ(c.layout().resolveSpotlight(c.participants())->sid, "PA_local");  // a screen share wins

  // Pinning keeps a tiled layout as it is, yet the pin still decides the spotlight: Blake is
  // chosen although the local screen share would win without it.
  c.layout().setLayoutMode(MeetingLayoutMode::Tiled);
  c.layout().setSpotlightParticipant(c.participants()[1]);
  EXPECT_EQ(c.layout().layoutMode(), MeetingLayoutMode::Tiled);
  EXPECT_EQ(c.layout().resolveSpotlight(c.participants())->sid, "PA_b");
  c.layout().setLayoutMode(MeetingLayoutMode::Auto);
  // Starting from the automatic layout, the same call also switches the mode to the spotlight.
  // Index 2 is Casey, after the user at 0 and Blake at 1.
  c.layout().setSpotlightParticipant(c.participants()[2]);
  EXPECT_EQ(c.layout().layoutMode(), MeetingLayoutMode::Spotlight);
  EXPECT_EQ(c.layout().spotlightSid(), std::optional<QString>("PA_c"));
}

TEST_F(MeetingRoomControllerTest, InviteLinkFromTheSessionOrItsSlug) {
  MeetingSession s = session();
  // The padding must not reach the clipboard, nor stop the link from being taken as present.
  s.meetUrl = QStringLiteral("  https://meet.example.test/abc  ");
  connectRoom(s);
  MeetingRoomController& c = open();
  EXPECT_EQ(c.meetingTitle(), "Weekly sync");
  c.copyInviteLink();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://meet.example.test/abc");
  EXPECT_EQ(toastText(), "Link copied | ");
  // Deletes the controller and waits until the service has let the room go, so `c` must not be
  // used from here on. The second meeting gets its own reference.
  close();

  // Without a URL and a slug there is nothing to make a link from, so the copy ends in a toast. A
  // title of spaces counts as none and gives way to the default.
  s.meetUrl.clear();
  s.slug.clear();
  s.title = QStringLiteral("  ");
  connectRoom(s);
  MeetingRoomController& again = open();
  EXPECT_EQ(again.meetingTitle(), "Instant Meeting");
  again.copyInviteLink();
  EXPECT_EQ(toastText(), "Invite link is not available | ");
}

// Every way the room can end under the user: the reasons that end the meeting show the ended overlay and
// close after 5 s; any other says "Meeting ended" and goes back at once.
TEST_F(MeetingRoomControllerTest, DisconnectReasonsGiveTheEndReason) {
  const struct {
    RoomLeaveReason reason;
    std::optional<MeetingEndReason> ended;
  } cases[] = {
      {RoomLeaveReason::RoomDeleted, MeetingEndReason::Ended},       {RoomLeaveReason::RoomClosed, MeetingEndReason::Ended},
      {RoomLeaveReason::ServerShutdown, MeetingEndReason::Ended},    {RoomLeaveReason::ParticipantRemoved, MeetingEndReason::Removed},
      {RoomLeaveReason::DuplicateIdentity, std::nullopt},            {RoomLeaveReason::JoinFailure, std::nullopt},
      {RoomLeaveReason::ClientInitiated, std::nullopt},
  };
  for (const auto& k : cases) {
    // Printed with every check in the loop, so that a failure tells which reason it belongs to.
    const std::string name = roomLeaveReasonName(k.reason).toStdString();
    connectRoom(session());
    // A guarded pointer, because the room is destroyed during the case; it turns null at that
    // moment, and the loop below waits for just that.
    QPointer<ScriptedMeetingRoom> room = ScriptedMeetingRoom::latest();
    MeetingRoomController& c = open();
    room->end(k.reason);
    // Checked before the event loop runs again: the leaving flag and the end reason are set while
    // the room reports its end, ahead of the teardown.
    EXPECT_TRUE(c.isLeaving()) << name;
    EXPECT_EQ(c.ending().endReason(), k.ended) << name;
    ASSERT_TRUE(runUntil([&] { return !room; })) << name;  // torn down
    test::settleEvents();
    if (!k.ended) {
      EXPECT_EQ(currentRoute(), "/") << name;
      EXPECT_EQ(toastText(), "Meeting ended | ") << name;
    } else {
      // The page stays for now because the close waits on the virtual clock, which has not yet
      // moved far enough.
      EXPECT_EQ(currentRoute(), "/meeting-room") << name;
    }
    // Ends the case whichever page it stopped on, so the next one starts from the home route
    // without a controller or a room.
    close();
  }
}

TEST_F(MeetingRoomControllerTest, AnEndedMeetingClosesItselfAfterFiveSecondsWithItsOverlays) {
  connectRoom(session());
  MeetingRoomController& c = open();
  bool sheetClosed = false;
  // Stands for any overlay the user has open when the meeting ends. It has to close along with the
  // meeting, without the clock moving.
  OverlayHandle sheet = Overlay::main()->showSheet(new QWidget);
  watchClosed(sheet, &sheetClosed);
  QPointer<ScriptedMeetingRoom> room = ScriptedMeetingRoom::latest();
  room->end(RoomLeaveReason::ParticipantRemoved);
  EXPECT_TRUE(test::waitUntil([&] { return sheetClosed; }));
  EXPECT_EQ(c.ending().endReason(), MeetingEndReason::Removed);
  EXPECT_EQ(currentRoute(), "/meeting-room");
  // The 5 s count from the end of the teardown (the room released).
  ASSERT_TRUE(runUntil([&] { return !room; }));
  // Lets the work that follows the room's release run, so that the closing delay has begun before
  // the clock jumps.
  test::settleEvents();
  // The two steps lie on either side of the limit: after 4,990 ms the page is still there, and
  // after 5,010 ms it is gone.
  clock->advance(4'990);
  test::settleEvents();
  EXPECT_EQ(currentRoute(), "/meeting-room");
  clock->advance(20);
  test::settleEvents();
  EXPECT_EQ(currentRoute(), "/");
}

TEST_F(MeetingRoomControllerTest, TheLeaveAndBackActionsCloseAnEndedMeetingAtOnce) {
  for (int viaBack = 0; viaBack < 2; ++viaBack) {
    connectRoom(session());
    MeetingRoomController& c = open();
    ScriptedMeetingRoom::latest()->end(RoomLeaveReason::RoomDeleted);
    // Waits for the teardown to finish, so the actions below meet a meeting that has already ended
    // and not one in the middle of leaving.
    ASSERT_TRUE(runUntil([&] { return !LiveKitMeetingService::instance().room(); }));
    // No button is clicked while this waits, so a confirmation dialog would keep the task from
    // finishing and fail the test.
    awaitRoom(viaBack ? c.ending().confirmLeaveFromBack() : c.ending().leaveMeeting());
    EXPECT_EQ(currentRoute(), "/") << viaBack;
    EXPECT_EQ(visibleButtons("MeetingDialogConfirm"), 0) << viaBack;  // no leave dialog
    // The timer that would have closed it is gone with the page.
    clock->advance(6'000);
    test::settleEvents();
    EXPECT_EQ(currentRoute(), "/") << viaBack;
    close();
  }
}

TEST_F(MeetingRoomControllerTest, BackTwiceShowsOneLeaveDialogAndStayKeepsTheMeeting) {
  connectRoom(session());
  MeetingRoomController& c = open();
  // Both tasks are held and not awaited, as they can be waiting for the dialog's answer, which the
  // test gives only further down.
  [[maybe_unused]] auto first = c.ending().confirmLeaveFromBack();
  [[maybe_unused]] auto second = c.ending().confirmLeaveFromBack();
  test::settleEvents();
  // Counted by visible confirm buttons. `clickVisible` also refuses to click when it finds more
  // than one.
  EXPECT_EQ(visibleButtons("MeetingDialogConfirm"), 1);
  EXPECT_TRUE(clickVisible("MeetingDialogCancel", "Stay"));
  test::settleEvents();
  EXPECT_FALSE(c.isLeaving());
  EXPECT_EQ(currentRoute(), "/meeting-room");

  // Asking again after "Stay" must bring up a new dialog, so the guard against a second one has to
  // be lifted once the first is answered.
  [[maybe_unused]] auto third = c.ending().confirmLeaveFromBack();
  test::settleEvents();
  EXPECT_TRUE(clickVisible("MeetingDialogConfirm", "Leave"));
  // Leaving may pause on the virtual clock, so this wait has to move it; `waitUntil` alone could
  // stand still.
  ASSERT_TRUE(runUntil([&] { return currentRoute() == QStringLiteral("/"); }));
  EXPECT_FALSE(LiveKitMeetingService::instance().room());
}

TEST_F(MeetingRoomControllerTest, EndingForEveryoneCompletesTheMeetingAndIgnoresTheDisconnectThatFollows) {
  const qint64 id = seedMeeting(101);
  MeetingSession s = session(id);
  connectRoom(s);
  QPointer<ScriptedMeetingRoom> room = ScriptedMeetingRoom::latest();
  MeetingRoomController& c = open();
  // Ending for everyone is the host's action, so the test first waits until the controller knows
  // that the user is the host.
  ASSERT_TRUE(runUntil([&] { return c.isHost(); }));
  [[maybe_unused]] auto ending = c.ending().endMeetingForEveryone();
  test::settleEvents();
  EXPECT_TRUE(clickVisible("MeetingDialogConfirm", "End meeting"));
  ASSERT_TRUE(test::waitUntil([&] { return c.ending().isEndingForEveryone(); }));
  // The server ends the room while the request is still on its way back.
  room->end(RoomLeaveReason::RoomDeleted);
  // While the request is under way, the disconnect it causes is not taken as the meeting ending
  // under the user. Otherwise the ended overlay would appear in place of the toast checked below.
  EXPECT_FALSE(c.isLeaving());
  EXPECT_FALSE(c.ending().endReason());
  ASSERT_TRUE(runUntil([&] { return currentRoute() == QStringLiteral("/"); }));
  EXPECT_EQ(backend.requestsTo(meetingPath(id, "/complete")).size(), 1u);
  EXPECT_EQ(toastText(), "Meeting ended for everyone | ");
}

TEST_F(MeetingRoomControllerTest, AFailedEndKeepsTheHostInTheMeeting) {
  const qint64 id = seedMeeting(101);
  connectRoom(session(id));
  MeetingRoomController& c = open();
  ASSERT_TRUE(runUntil([&] { return c.isHost(); }));
  // The backend refuses with a 422 and a message of its own, which must reach the user as the
  // second part of the toast.
  backend.script({{"path", meetingPath(id, "/complete").toStdString()}, {"origin", "meetings"}, {"status", 422},
                  {"json", {{"success", false}, {"message", "The meeting has ended already."}}}});
  [[maybe_unused]] auto ending = c.ending().endMeetingForEveryone();
  test::settleEvents();
  EXPECT_TRUE(clickVisible("MeetingDialogConfirm", "End meeting"));
  ASSERT_TRUE(test::waitUntil([&] { return toastText().startsWith("Could not end meeting"); }));
  EXPECT_EQ(toastText(), "Could not end meeting | The meeting has ended already.");
  // The flag has to fall again after a failure, because while it is set a disconnect is passed
  // over.
  EXPECT_FALSE(c.ending().isEndingForEveryone());
  EXPECT_FALSE(c.isLeaving());
  EXPECT_EQ(currentRoute(), "/meeting-room");
}

TEST_F(MeetingRoomControllerTest, LeavingAsHostWhileRecordingStopsTheRecordingFirst) {
  const qint64 id = seedMeeting(101);
  connectRoom(session(id));
  ScriptedMeetingRoom::latest()->setRecording(true);
  MeetingRoomController& c = open();
  ASSERT_TRUE(runUntil([&] { return c.isHost(); }));
  // Forgets the requests made while opening, so the count below covers only what leaving sends.
  backend.clearRequests();
  // `leaveMeeting` asks nothing, unlike `confirmLeaveFromBack`, so it can be awaited without a
  // click.
  awaitRoom(c.ending().leaveMeeting());
  EXPECT_EQ(currentRoute(), "/");
  EXPECT_EQ(backend.requestsTo(meetingPath(id, "/recording/stop")).size(), 1u);
  EXPECT_FALSE(LiveKitMeetingService::instance().room());
}

// The screen share: the picker, the queue's 500 ms gap after a stop, and the one retry.
TEST_F(MeetingRoomControllerTest, CancellingThePickerSharesNothing) {
  connectRoom(session());
  ScriptedMeetingRoom& room = *ScriptedMeetingRoom::latest();
  MeetingRoomController& c = open();
  [[maybe_unused]] auto sharing = c.media().toggleScreenShare();
  test::settleEvents();
  ASSERT_TRUE(clickVisible("ScreenSharePickerCancel", "Cancel"));
  test::settleEvents();
  // Cancelling is a choice and not a failure: the room is never asked to capture, and no toast
  // appears.
  EXPECT_FALSE(c.media().isScreenSharing());
  EXPECT_TRUE(room.screenCalls.isEmpty());
  EXPECT_EQ(toastText(), "");
}

TEST_F(MeetingRoomControllerTest, AShareStartsOnThePickedScreenAndARestartKeepsItsDistance) {
  connectRoom(session());
  ScriptedMeetingRoom& room = *ScriptedMeetingRoom::latest();
  MeetingRoomController& c = open();
  auto first = shareFirstScreen(c);
  ASSERT_TRUE(runUntil([&] { return first.isReady(); }));
  EXPECT_TRUE(c.media().isScreenSharing());
  // The scripted room logs each call, "on:" with the picked source for a start and "off" for a
  // stop, so the list shows both the order and the number of calls.
  EXPECT_EQ(room.screenCalls, QStringList{"on:screen:0"});
  ASSERT_TRUE(room.lastScreenOptions);
  EXPECT_EQ(room.lastScreenOptions->resolution, QSize(1920, 1080));
  EXPECT_EQ(room.lastScreenOptions->frameRate, 15);
  EXPECT_EQ(room.lastScreenOptions->maxBitrateKbps, 2500);

  awaitRoom(c.media().toggleScreenShare());
  EXPECT_FALSE(c.media().isScreenSharing());
  const qint64 stoppedAt = clock->elapsedMs();

  // Straight back on: the capture waits until 500 ms after the stop.
  auto again = shareFirstScreen(c);
  // Takes off the time that has already passed since the stop. If opening the picker had moved the
  // clock by 30 ms, this would advance 460, landing at 490 ms either way.
  clock->advance(490 - (clock->elapsedMs() - stoppedAt));
  test::settleEvents();
  // Still only the first start and the stop; the new start is held back. The next 20 ms bring the
  // clock to 510, past the gap.
  EXPECT_EQ(room.screenCalls.size(), 2);
  clock->advance(20);
  ASSERT_TRUE(test::waitUntil([&] { return again.isReady(); }));
  EXPECT_TRUE(c.media().isScreenSharing());
  EXPECT_EQ(room.screenCalls, (QStringList{"on:screen:0", "off", "on:screen:0"}));
}

TEST_F(MeetingRoomControllerTest, AFailedStartIsRetriedOnceUnlessItNamesAPermission) {
  const struct {
    QStringList failures;
    int starts;
    bool sharing;
    const char* toast;
  } cases[] = {
      {{"encoder stalled"}, 2, true, ""},
      {{"encoder stalled", "encoder stalled again"}, 2, false, "Could not share screen | "},
      {{"Capture not authorized"}, 1, false,
       "Could not share screen | Allow Screen Recording for Tolvane in System Settings → Privacy & Security."},
  };
  for (const auto& k : cases) {
    connectRoom(session());
    ScriptedMeetingRoom& room = *ScriptedMeetingRoom::latest();
    // Each start uses up one entry and fails with its text. One entry therefore means a failed
    // start and a good second one, while two entries use up the retry as well.
    room.screenFailures = k.failures;
    MeetingRoomController& c = open();
    // Clears what an earlier case or the opening left on show, as the first case expects no toast
    // at all.
    Toast::clear();
    auto sharing = shareFirstScreen(c);
    ASSERT_TRUE(runUntil([&] { return sharing.isReady(); })) << k.toast;
    // Counts only the starts, failed ones included, and leaves out any "off" calls between them.
    EXPECT_EQ(room.screenCalls.filter(QStringLiteral("on:")).size(), k.starts) << k.toast;
    EXPECT_EQ(c.media().isScreenSharing(), k.sharing) << k.toast;
    EXPECT_EQ(toastText(), k.toast);
    close();
  }
}

}  // namespace
}  // namespace tolvane

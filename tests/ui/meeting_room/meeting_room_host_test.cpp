// The host's tools of the meeting room: the waiting list and admission against the backend double, the
// removal and muting of a participant through the media-server double's room service (where a guest is
// connected with its own signalling client), and the recording, which the backend passes on to the room.
#include "meeting_room/meeting_room_fixture.h"

#include "doubles/sfu/sfu_double.h"
#include "services/meetings/room_model.h"
#include "services/meetings/signal_client.h"
#include "services/meetings/signal_messages.h"

#include <QJsonArray>
#include <QSignalSpy>

namespace tolvane {
namespace {

using test::ScriptedMeetingRoom;

// Serves as the room's name on the media server and as the meeting's slug on the backend, so that
// both doubles speak of the same meeting.
constexpr auto kRoom = "standup";

// A guest in the media-server double's room: its signalling connection feeding its room model.
struct Guest {
  Guest() { QObject::connect(&client, &SignalClient::response, &room, &RoomModel::apply); }
  // Closes the connection while the model still exists; the members are destroyed only after this
  // body.
  ~Guest() { client.close(); }
  bool join(test::SfuDouble& sfu, const char* identity) {
    const QString token = sfu.token(QString::fromLatin1(kRoom), QString::fromLatin1(identity), QStringLiteral("Bob"));
    const auto joined = test::awaitSync(client.connectTo(sfu.url(), token));
    // The join answer comes back as the result of `connectTo`, so it is handed to the model here.
    // Later messages arrive through the signal connected in the constructor.
    if (joined.ok()) room.join(*joined.join);
    return joined.ok();
  }
  // Publishes a microphone track; its sid.
  QString publishMicrophone() {
    // The spy is set up before the request goes out, so the answer cannot slip past it.
    QSignalSpy own(&room, &RoomModel::localTrackPublished);
    client.send(signal::addTrack(QStringLiteral("mic-1"), QStringLiteral("microphone"), livekit::AUDIO,
                                 livekit::MICROPHONE, false));
    // An empty sid means that the server did not confirm the track in time; callers must check for
    // it before they use the sid.
    if (!test::waitUntil([&] { return own.size() == 1; })) return {};
    return own[0][1].value<TrackPublication>().sid;
  }
  SignalClient client;
  RoomModel room;
};

class MeetingRoomHostTest : public test::MeetingRoomFixture {
 protected:
  // One media server serves the whole suite, so what a test leaves in its room can be seen by the
  // next. A failed start is only noted here, and each test's `SetUp` reports it with the server's
  // output.
  static void SetUpTestSuite() {
    sfu = new test::SfuDouble;
    started = sfu->start();
  }
  static void TearDownTestSuite() {
    delete sfu;
    sfu = nullptr;
  }
  void SetUp() override {
    MeetingRoomFixture::SetUp();
    ASSERT_TRUE(started) << sfu->output().toStdString();
    QString control = sfu->url();
    // The control interface shares the signalling address: only the scheme changes from ws to
    // http, and "/control" is added at the end.
    control.replace(QStringLiteral("ws://"), QStringLiteral("http://"));
    backend.control("POST", QStringLiteral("/meetings/media-server"),
                    {{"url", sfu->url().toStdString()}, {"control", (control + "/control").toStdString()}});
  }

  // The host's session on the media-server double: a token with or without the room administration grant.
  MeetingSession hostSession(qint64 meetingId, bool admin = true) {
    // The base session names user 101 as the host, which matches the identity "user-101" in the
    // token below. With `admin` false the user is still the meeting's host, but the media server
    // refuses the host's calls.
    MeetingSession s = session(meetingId);
    s.livekitUrl = sfu->url();
    s.roomName = QString::fromLatin1(kRoom);
    s.token = sfu->token(s.roomName, QStringLiteral("user-101"), QStringLiteral("Avery"), admin);
    return s;
  }
  // The guest as the host's room lists it, with its microphone.
  static RoomParticipant listed(const Guest& guest, const QString& micSid) {
    // The sid is made up, as the host's side is a scripted room. The identity and the microphone's
    // sid must be the real ones, because the media server finds the participant and the track by
    // them.
    RoomParticipant p;
    p.sid = QStringLiteral("PA_bob");
    p.identity = guest.room.local().identity;
    p.name = guest.room.local().name;
    p.tracks = {TrackPublication{.sid = micSid, .type = TrackKind::Audio, .source = TrackSource::Microphone}};
    return p;
  }
  void addWaiting(const Json& entries) {
    backend.control("POST", QStringLiteral("/meetings/waiting/add"), {{"slug", kRoom}, {"entries", entries}});
  }
  // Asks the server itself and not the host's view. It also returns false when the participant or
  // the track is not found, so only a true answer proves anything.
  bool trackMuted(const QString& identity, const QString& trackSid) {
    const QJsonArray people =
        sfu->control(QStringLiteral("participants"), {{QStringLiteral("room"), QString::fromLatin1(kRoom)}}).toArray();
    for (const auto& p : people) {
      if (p.toObject().value(QStringLiteral("identity")).toString() != identity) continue;
      for (const auto& t : p.toObject().value(QStringLiteral("tracks")).toArray())
        if (t.toObject().value(QStringLiteral("sid")).toString() == trackSid)
          return t.toObject().value(QStringLiteral("muted")).toBool();
    }
    return false;
  }

  static inline test::SfuDouble* sfu = nullptr;
  static inline bool started = false;
};

TEST_F(MeetingRoomHostTest, TheHostPollsTheWaitingListEveryThreeSecondsAndAdmits) {
  const qint64 id = seedMeeting(101, {{"slug", kRoom}});
  // One entry has a name and an identity, the other only a user id. From 55 the controller makes
  // the name "User 55" and the identity "user-55".
  addWaiting(Json::array({{{"name", "Robin"}, {"identity", "guest-robin"}}, {{"user_id", 55}}}));
  connectRoom(hostSession(id));
  MeetingRoomController& c = open();
  // The clock is not moved here, so the first request must go out at once and not after the first
  // three seconds.
  ASSERT_TRUE(test::waitUntil([&] { return c.isHost() && c.host().waitingParticipants.size() == 2; }));
  EXPECT_EQ(c.host().waitingParticipants.at(1).displayName(), "User 55");

  addWaiting(Json::array({{{"name", "Sam"}, {"identity", "guest-sam"}}}));
  // Stops 10 ms short of the interval. Waiting until no request is in flight makes sure that a
  // poll sent too early would have shown up in the list.
  clock->advance(2'990);
  test::waitUntil([] { return ApiDatasource::instance().requestsInFlight() == 0; });
  EXPECT_EQ(c.host().waitingParticipants.size(), 2);
  // Brings the clock to 3,010 ms, just past the interval, so the next poll is due and finds Sam.
  clock->advance(20);
  ASSERT_TRUE(test::waitUntil([&] { return c.host().waitingParticipants.size() == 3; }));

  awaitRoom(c.host().admitWaitingParticipant(c.host().waitingParticipants.at(0)));
  EXPECT_EQ(toastText(), "Admitted | Robin");
  // The identity is held only while the request runs; once the answer is in, no participant counts
  // as being admitted.
  EXPECT_FALSE(c.host().admittingIdentity());
  ASSERT_EQ(c.host().waitingParticipants.size(), 2);
  // Robin has left the list without another poll being waited for, and the entry behind moves up
  // to index 0.
  EXPECT_EQ(c.host().waitingParticipants.at(0).identity(), "user-55");
  const Json admits = backend.requestsTo(meetingPath(id, "/participants/admit"));
  ASSERT_EQ(admits.size(), 1u);
  EXPECT_EQ(admits[0]["json"], Json({{"identity", "guest-robin"}}));

  // Nobody waits under that identity: the server's own text.
  WaitingParticipant gone;
  // This identity was never added to the waiting list, so the backend has nobody to admit and
  // answers "Not found".
  gone.livekitIdentity = QStringLiteral("guest-gone");
  gone.guestName = QStringLiteral("Gone");
  awaitRoom(c.host().admitWaitingParticipant(gone));
  EXPECT_EQ(toastText(), "Could not admit participant | Not found");
}

TEST_F(MeetingRoomHostTest, AGuestNeverPollsTheWaitingList) {
  const qint64 id = seedMeeting(202, {{"slug", kRoom}});
  MeetingSession s = hostSession(id);
  // `session` always puts 101 as the host when there is a meeting id, so it is overwritten to
  // agree with the seeded meeting. User 101 is then an ordinary guest.
  s.hostUserId = 202;
  connectRoom(s);
  MeetingRoomController& c = open();
  runUntil([] { return ApiDatasource::instance().requestsInFlight() == 0; });
  // More than two polling intervals of 3 s, so a poll that began late would be caught as well.
  clock->advance(7'000);
  test::settleEvents();
  EXPECT_FALSE(c.isHost());
  EXPECT_EQ(backend.requestsTo(meetingPath(id, "/waiting")).size(), 0u);
  EXPECT_FALSE(c.host().canModerate(RoomParticipant{.sid = QStringLiteral("PA_x"), .identity = QStringLiteral("bob")}));
}

TEST_F(MeetingRoomHostTest, MuteAndRemoveReachTheMediaServer) {
  Guest bob;
  ASSERT_TRUE(bob.join(*sfu, "bob"));
  const QString mic = bob.publishMicrophone();
  ASSERT_FALSE(mic.isEmpty());
  const qint64 id = seedMeeting(101, {{"slug", kRoom}});
  connectRoom(hostSession(id));
  ScriptedMeetingRoom& room = *ScriptedMeetingRoom::latest();
  // The moderation calls must name the room the guest is really in, so the scripted room takes the
  // name used on the media server.
  room.roomName = QString::fromLatin1(kRoom);
  RoomParticipant seen = listed(bob, mic);
  room.join(seen);
  MeetingRoomController& c = open();
  ASSERT_TRUE(runUntil([&] { return c.isHost(); }));
  ASSERT_TRUE(c.host().canModerate(seen));
  EXPECT_FALSE(c.host().canModerate(c.participants()[0]));  // never the user
  EXPECT_TRUE(c.host().hasActiveMic(seen));
  // Only a microphone was listed for this guest, which is also why turning off the video further
  // down does nothing.
  EXPECT_FALSE(c.host().hasActiveCamera(seen));

  // The mute is checked from three sides: the host's toast, the server's record of the track, and
  // the request that reaches the guest's own client.
  QSignalSpy askedToMute(&bob.room, &RoomModel::localMuteRequested);
  awaitRoom(c.host().muteParticipant(seen));
  EXPECT_EQ(toastText(), "Participant muted | Bob");
  EXPECT_TRUE(trackMuted(QStringLiteral("bob"), mic));
  EXPECT_TRUE(test::waitUntil([&] { return askedToMute.size() == 1; }));
  EXPECT_FALSE(c.host().moderatingIdentity());

  // No camera to turn off: nothing is asked and nothing shown.
  Toast::clear();
  awaitRoom(c.host().disableParticipantVideo(seen));
  EXPECT_EQ(toastText(), "");

  QSignalSpy removed(&bob.room, &RoomModel::leaveRequested);
  // Held and not awaited, as the task stops at the confirmation dialog until the click below.
  [[maybe_unused]] auto removing = c.host().removeParticipant(seen);
  test::settleEvents();
  EXPECT_EQ(c.host().moderatingIdentity(), std::nullopt);  // not before the answer
  ASSERT_TRUE(clickVisible("MeetingDialogConfirm", "Remove"));
  ASSERT_TRUE(test::waitUntil([&] { return removed.size() == 1; }));
  EXPECT_EQ(removed[0][0].value<livekit::DisconnectReason>(), livekit::PARTICIPANT_REMOVED);
  // The guest can hear of the removal before the host's request has been answered, so the toast is
  // read only after the task has finished.
  ASSERT_TRUE(test::waitUntil([&] { return removing.isReady(); }));
  EXPECT_EQ(toastText(), "Participant removed | Bob");
}

TEST_F(MeetingRoomHostTest, RefusedRoomServiceCallsSayWhy) {
  Guest bob;
  ASSERT_TRUE(bob.join(*sfu, "bob"));
  const QString mic = bob.publishMicrophone();
  ASSERT_FALSE(mic.isEmpty());
  const qint64 id = seedMeeting(101, {{"slug", kRoom}});
  // A missing grant in the token and a 401 from the server give the same explanation. A 500 says
  // nothing the user could act on, so the message part stays empty.
  const struct {
    bool admin;
    int scripted;  // 0: none
    const char* toast;
  } cases[] = {
      {false, 0, "Could not mute participant | The meeting server did not grant host controls for this meeting"},
      {true, 500, "Could not mute participant | "},
      {true, 401, "Could not mute participant | The meeting server did not grant host controls for this meeting"},
  };
  // The guest and its track are made once and serve all the cases; only the host's room and
  // controller are made anew for each.
  for (const auto& k : cases) {
    connectRoom(hostSession(id, k.admin));
    ScriptedMeetingRoom& room = *ScriptedMeetingRoom::latest();
    room.roomName = QString::fromLatin1(kRoom);
    RoomParticipant seen = listed(bob, mic);
    room.join(seen);
    MeetingRoomController& c = open();
    ASSERT_TRUE(runUntil([&] { return c.isHost(); }));
    // Set right before the mute, because the failure applies to the next call, whichever that is.
    if (k.scripted) sfu->control(QStringLiteral("fail-next"), {{QStringLiteral("status"), k.scripted}});
    awaitRoom(c.host().muteParticipant(seen));
    EXPECT_EQ(toastText(), k.toast) << k.scripted;
    EXPECT_FALSE(c.host().moderatingIdentity());
    close();
  }
}

TEST_F(MeetingRoomHostTest, RecordingNeedsMediaThenFollowsTheRoomsFlag) {
  Guest bob;
  ASSERT_TRUE(bob.join(*sfu, "bob"));
  const qint64 id = seedMeeting(101, {{"slug", kRoom}});
  connectRoom(hostSession(id));
  ScriptedMeetingRoom& room = *ScriptedMeetingRoom::latest();
  MeetingRoomController& c = open();
  ASSERT_TRUE(runUntil([&] { return c.isHost(); }));

  // The host has published no track yet, so the toggle is refused in the controller and the
  // backend never hears of it, as the zero count below shows.
  awaitRoom(c.recording().toggleRecording());
  EXPECT_EQ(toastText(), "Could not start recording | Turn on your microphone or camera before recording");
  EXPECT_EQ(backend.requestsTo(meetingPath(id, "/recording/start")).size(), 0u);

  room.publishLocal(TrackPublication{.sid = QStringLiteral("TR_mic"), .type = TrackKind::Audio, .source = TrackSource::Microphone});
  QSignalSpy flag(&bob.room, &RoomModel::recordingChanged);
  awaitRoom(c.recording().toggleRecording());
  // The scripted room has not reported any recording at this point, so the flag comes from the
  // toggle's own success.
  EXPECT_TRUE(c.recording().isRecording());
  EXPECT_EQ(toastText(), "Recording started | ");
  // The guest learns of it from the media server, which shows that the backend's start really
  // reached the room. The spy goes on counting, so the stop makes it 2.
  ASSERT_TRUE(test::waitUntil([&] { return flag.size() == 1; }));
  EXPECT_TRUE(bob.room.isRecording());
  // The room's own event after the host's toggle shows nothing more.
  Toast::clear();
  room.setRecording(true);
  EXPECT_EQ(toastText(), "");

  // The same call now stops the recording, since the direction follows from the current flag.
  awaitRoom(c.recording().toggleRecording());
  EXPECT_FALSE(c.recording().isRecording());
  EXPECT_EQ(toastText(), "Recording stopped | ");
  ASSERT_TRUE(test::waitUntil([&] { return flag.size() == 2; }));
  EXPECT_FALSE(bob.room.isRecording());
}

}  // namespace
}  // namespace tolvane

// The room object against the media-server double: joining, the others coming and going, the local
// microphone, and every way the server ends the session.

#include "services/meetings/livekit_room.h"

#include "cache/await_sync.h"
#include "core/clock.h"
#include "doubles/sfu/sfu_double.h"
#include "rtc/rtc_harness.h"
#include "services/meetings/signal_messages.h"
#include "support/test_environment.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QWebSocketServer>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

// Each test starts its own server double, connects a LiveKitRoom as alice and compares the room's
// signals and getters with what the server reports through its control calls. The other side, bob,
// is a bare signalling client feeding a room model, so a test can send his steps as single
// messages. Effects that cross a connection arrive later, so the tests wait for a condition before
// they read a spy or the server's track list. A spy records only what is emitted after its
// creation, so each is attached before the step it watches.
constexpr auto kStandupRoom = "standup";

// A scripted participant: a bare signalling connection feeding its own room model.
struct Scripted {
  // Keeps the model current without the test's help: responses the client emits go straight into
  // apply. Both members are already constructed when the body runs.
  Scripted() { QObject::connect(&client, &SignalClient::response, &room, &RoomModel::apply); }
  // The join answer fills the model here, and later responses update it through the connection
  // above. The answer is dereferenced only when ok() holds; a failed join returns false and skips
  // the model's join.
  bool join(test::SfuDouble& sfu, const QString& token) {
    const auto joined = test::awaitSync(client.connectTo(sfu.url(), token));
    if (joined.ok()) room.join(*joined.join);
    return joined.ok();
  }
  SignalClient client;
  RoomModel room;
};

// Runs the connect to its end and returns the kind of failure it threw. A connect that succeeds is
// recorded as a test failure, and the function still has to return something, hence Other. An
// exception of another type passes through to the test.
MediaRoomFailure failureOf(MediaRoom& room, const QString& url, const QString& token) {
  try {
    test::awaitSync(room.connect(url, token));
  } catch (const MediaRoomError& error) {
    return error.failure();
  }
  ADD_FAILURE() << "the connect succeeded";
  return MediaRoomFailure::Other;
}

class LiveKitRoomTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sfu.start()) << sfu.output().toStdString(); }
  // Runs while the fixture's members still exist, so whatever closing bob sets off is handled
  // before they are destroyed. Rooms local to a test body are already gone by then. Tests in which
  // bob never joined close him too.
  void TearDown() override {
    bob.client.close();
    test::settleEvents();
  }
  // The identity serves as the display name as well.
  QString tokenFor(const char* identity) {
    return sfu.token(QString::fromLatin1(kStandupRoom), QString::fromLatin1(identity), QString::fromLatin1(identity));
  }
  // The request body that names one participant; tests insert further keys into their copy, such
  // as track_sid or active.
  QJsonObject about(const char* identity) const {
    return {{QStringLiteral("room"), QString::fromLatin1(kStandupRoom)}, {QStringLiteral("identity"), QString::fromLatin1(identity)}};
  }
  void join(LiveKitRoom& room, const char* identity) { test::awaitSync(room.connect(sfu.url(), tokenFor(identity))); }
  // Asks the server anew on each call, so two calls in a row can differ. The result is empty both
  // for a participant without tracks and for one who is not in the room.
  QJsonArray tracksOf(const char* identity) {
    for (const auto& p : sfu.control(QStringLiteral("participants"), {{QStringLiteral("room"), QString::fromLatin1(kStandupRoom)}}).toArray())
      if (p.toObject().value(QStringLiteral("identity")).toString() == QLatin1String(identity))
        return p.toObject().value(QStringLiteral("tracks")).toArray();
    return {};
  }

  // Declared first, so it is in place before the server double and bob are constructed and
  // outlives them both.
  ScopedVirtualClock clock;
  test::SfuDouble sfu;
  Scripted bob;
};

TEST_F(LiveKitRoomTest, JoinsAndFollowsAParticipantThatComesPublishesMutesAndGoes) {
  LiveKitRoom room(test::loopbackConfig());
  QSignalSpy states(&room, &MediaRoom::stateChanged);
  join(room, "alice");
  EXPECT_EQ(room.state(), MediaRoomState::Connected);
  EXPECT_EQ(states.size(), 2);  // connecting, connected
  EXPECT_EQ(room.name(), QString::fromLatin1(kStandupRoom));
  EXPECT_EQ(room.localParticipant().identity, QStringLiteral("alice"));
  EXPECT_FALSE(room.localParticipant().sid.isEmpty());

  // Attached after alice has joined and before bob comes, so the counts below start from zero with
  // bob's first step.
  QSignalSpy arrived(&room, &MediaRoom::participantConnected);
  QSignalSpy published(&room, &MediaRoom::trackPublished);
  QSignalSpy muted(&room, &MediaRoom::trackMuteChanged);
  QSignalSpy departed(&room, &MediaRoom::participantDisconnected);
  QSignalSpy ended(&room, &MediaRoom::disconnected);
  ASSERT_TRUE(bob.join(sfu, tokenFor("bob")));
  ASSERT_TRUE(test::waitUntil([&] { return arrived.size() == 1; }));
  EXPECT_EQ(arrived[0][0].value<RoomParticipant>().identity, QStringLiteral("bob"));
  ASSERT_EQ(room.remoteParticipants().size(), 1);

  QSignalSpy own(&bob.room, &RoomModel::localTrackPublished);
  bob.client.send(signal::addTrack(QStringLiteral("mic-1"), QStringLiteral("microphone"), livekit::AUDIO,
                                   livekit::MICROPHONE, false));
  // The answer to bob and the news to alice travel on separate connections, in no fixed order, so
  // both are awaited. Only bob's model tells the test the sid, which the mute below needs.
  ASSERT_TRUE(test::waitUntil([&] { return own.size() == 1 && published.size() == 1; }));
  const QString micSid = own[0][1].value<TrackPublication>().sid;
  EXPECT_EQ(published[0][1].value<TrackPublication>().sid, micSid);
  bob.client.send(signal::mute(micSid, true));
  ASSERT_TRUE(test::waitUntil([&] { return muted.size() == 1; }));
  EXPECT_TRUE(muted[0][2].toBool());

  bob.client.leave();
  ASSERT_TRUE(test::waitUntil([&] { return departed.size() == 1; }));
  EXPECT_EQ(departed[0][0].value<RoomParticipant>().identity, QStringLiteral("bob"));
  EXPECT_TRUE(room.remoteParticipants().isEmpty());
  // Another participant's leaving must not look like the end of our own session.
  EXPECT_TRUE(ended.isEmpty());
}

TEST_F(LiveKitRoomTest, TheServerEndingTheSessionReachesTheEventWithItsReason) {
  const struct {
    const char* control;
    RoomLeaveReason reason;
  } cases[] = {{"remove", RoomLeaveReason::ParticipantRemoved},
               {"delete-room", RoomLeaveReason::RoomDeleted},
               {"drop", RoomLeaveReason::SignalClose}};
  for (const auto& c : cases) {
    // A new room for each case, since the one before has ended disconnected.
    LiveKitRoom room(test::loopbackConfig());
    join(room, "alice");
    QSignalSpy ended(&room, &MediaRoom::disconnected);
    sfu.control(QString::fromLatin1(c.control), about("alice"));
    ASSERT_TRUE(test::waitUntil([&] { return ended.size() == 1; })) << c.control;
    EXPECT_EQ(ended[0][0].value<RoomLeaveReason>(), c.reason) << c.control;
    EXPECT_EQ(room.state(), MediaRoomState::Disconnected) << c.control;
    test::settleEvents();
    EXPECT_EQ(ended.size(), 1) << c.control;  // the socket closing after the leave adds nothing
  }
}

TEST_F(LiveKitRoomTest, OurDisconnectTellsTheOthersAndRaisesNoEvent) {
  // Bob is in the room first, so his model sees alice come and can then report her going.
  ASSERT_TRUE(bob.join(sfu, tokenFor("bob")));
  QSignalSpy departed(&bob.room, &RoomModel::participantDisconnected);
  LiveKitRoom room(test::loopbackConfig());
  join(room, "alice");
  QSignalSpy ended(&room, &MediaRoom::disconnected);
  test::awaitSync(room.disconnect());
  EXPECT_EQ(room.state(), MediaRoomState::Disconnected);
  ASSERT_TRUE(test::waitUntil([&] { return departed.size() == 1; }));
  // Checked after bob has seen the departure, which gives a late event time to show up.
  EXPECT_TRUE(ended.isEmpty());
  test::awaitSync(room.dispose());
  // The token is a good one, so the throw comes from the room having been disposed of.
  EXPECT_THROW(test::awaitSync(room.connect(sfu.url(), tokenFor("alice"))), MediaRoomError);
}

TEST_F(LiveKitRoomTest, TheMicrophoneIsPublishedOnceThenMutedAndAServerMuteTurnsItOff) {
  LiveKitRoom room(test::loopbackConfig());
  // Off before it was ever on publishes nothing.
  test::awaitSync(room.setMicrophoneEnabled(false));
  join(room, "alice");
  // Also shows that the call made before the join left nothing behind for the join to publish.
  EXPECT_TRUE(tracksOf("alice").isEmpty());
  QSignalSpy published(&room, &MediaRoom::localTrackPublished);
  test::awaitSync(room.setMicrophoneEnabled(true));
  EXPECT_TRUE(room.isMicrophoneEnabled());
  // Read without waiting: the signal must have come by the time the awaited call finishes.
  ASSERT_EQ(published.size(), 1);
  const auto mic = published[0][0].value<TrackPublication>();
  EXPECT_EQ(mic.source, TrackSource::Microphone);
  ASSERT_EQ(tracksOf("alice").size(), 1);

  test::awaitSync(room.setMicrophoneEnabled(false));
  ASSERT_TRUE(test::waitUntil([&] { return tracksOf("alice")[0].toObject().value(QStringLiteral("muted")).toBool(); }));
  test::awaitSync(room.setMicrophoneEnabled(true));
  ASSERT_TRUE(test::waitUntil([&] { return !tracksOf("alice")[0].toObject().value(QStringLiteral("muted")).toBool(); }));
  EXPECT_EQ(tracksOf("alice").size(), 1);  // unmuting publishes no second track

  // Attached after our own switching, so that only the server's mute can fill it.
  QSignalSpy changed(&room, &MediaRoom::changed);
  QJsonObject body = about("alice");
  body.insert(QStringLiteral("track_sid"), mic.sid);
  sfu.control(QStringLiteral("mute"), body);
  ASSERT_TRUE(test::waitUntil([&] { return !room.isMicrophoneEnabled(); }));
  EXPECT_FALSE(changed.isEmpty());
}

TEST_F(LiveKitRoomTest, CameraAndScreenShareNeedTheRoomAndSwitchingOffWhatIsOffDoesNothing) {
  LiveKitRoom room(test::loopbackConfig());
  // Both throw before a connect, and the empty track list at the end shows that neither request
  // was kept and carried out after the join.
  EXPECT_THROW(test::awaitSync(room.setCameraEnabled(true)), MediaRoomError);
  EXPECT_THROW(test::awaitSync(room.setScreenShareEnabled(true)), MediaRoomError);
  join(room, "alice");
  EXPECT_NO_THROW(test::awaitSync(room.setCameraEnabled(false)));
  EXPECT_NO_THROW(test::awaitSync(room.setScreenShareEnabled(false)));
  EXPECT_FALSE(room.isCameraEnabled());
  EXPECT_FALSE(room.isScreenShareEnabled());
  EXPECT_TRUE(tracksOf("alice").isEmpty());
}

TEST_F(LiveKitRoomTest, HoldsTheRefreshedTokenAndFollowsRecording) {
  LiveKitRoom room(test::loopbackConfig());
  const QString first = tokenFor("alice");
  test::awaitSync(room.connect(sfu.url(), first));
  EXPECT_EQ(room.currentToken(), first);
  sfu.control(QStringLiteral("refresh-token"), about("alice"));
  ASSERT_TRUE(test::waitUntil([&] { return room.currentToken() != first; }));
  // An emptied token would also differ from the first one and end the wait above, so this rules it
  // out.
  EXPECT_FALSE(room.currentToken().isEmpty());

  QSignalSpy recording(&room, &MediaRoom::recordingChanged);
  QJsonObject body = about("alice");
  body.insert(QStringLiteral("active"), true);
  sfu.control(QStringLiteral("recording"), body);
  ASSERT_TRUE(test::waitUntil([&] { return recording.size() == 1; }));
  EXPECT_TRUE(room.isRecording());
}

TEST_F(LiveKitRoomTest, ConnectFailuresSayWhetherAnotherAttemptIsWorthIt) {
  {
    LiveKitRoom room(test::loopbackConfig());
    EXPECT_EQ(failureOf(room, sfu.url(), QStringLiteral("not-a-token")), MediaRoomFailure::Refused);
    EXPECT_EQ(room.state(), MediaRoomState::Disconnected);
  }
  {
    LiveKitRoom room(test::loopbackConfig());
    EXPECT_EQ(failureOf(room, QStringLiteral("ws://media.example.com"), tokenFor("alice")),
              MediaRoomFailure::InvalidAddress);
  }
  {
    // A server that accepts the socket and never answers the join.
    QWebSocketServer silent(QStringLiteral("silent"), QWebSocketServer::NonSecureMode);
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    LiveKitRoom room(test::loopbackConfig());
    std::optional<MediaRoomError> failure;
    // A coroutine rather than awaitSync, because the test must move the clock while the connect is
    // still pending. The lambda has a name because its captures live in the lambda object, which
    // must outlast the suspended coroutine.
    auto run = [&]() -> QCoro::Task<> {
      try {
        co_await room.connect(QStringLiteral("ws://127.0.0.1:%1").arg(silent.serverPort()), tokenFor("alice"));
      } catch (const MediaRoomError& error) {
        failure.emplace(error);
      }
    };
    auto task = run();
    ASSERT_TRUE(test::waitUntil([&] { return silent.hasPendingConnections(); }));
    // Moved only once the socket has been accepted, so the timeout meets a connect that has its
    // connection and still lacks the join answer. With the virtual clock the test does not sit
    // through the real timeout.
    clock->advance(SignalClient::kDefaultJoinTimeoutMs);
    ASSERT_TRUE(test::waitUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(failure->failure(), MediaRoomFailure::TimedOut);
    EXPECT_TRUE(failure->retryable());
  }
}

}  // namespace
}  // namespace tolvane

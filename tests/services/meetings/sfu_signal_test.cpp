// The signalling client and the room model against the media-server double.

#include "cache/await_sync.h"
#include "core/clock.h"
#include "doubles/sfu/sfu_double.h"
#include "services/meetings/room_model.h"
#include "services/meetings/room_service_client.h"
#include "services/meetings/signal_client.h"
#include "services/meetings/signal_messages.h"
#include "support/test_environment.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

constexpr auto kSignalRoom = "standup";

// One participant: its signalling connection feeding its room model.
struct Member {
  // Responses after the join reach the model through this connection, with no further work by the
  // test.
  Member() { QObject::connect(&client, &SignalClient::response, &room, &RoomModel::apply); }
  // The join reply comes back as the result of connectTo and not through the response signal, so
  // it is handed to the model here. A failed join leaves the model untouched.
  bool join(test::SfuDouble& sfu, const QString& token) {
    const auto joined = test::awaitSync(client.connectTo(sfu.url(), token));
    if (joined.ok()) room.join(*joined.join);
    return joined.ok();
  }
  // The client is declared first and so destroyed last. Qt drops the connection when the model
  // goes, so a client that is still shutting down has no dead receiver to call.
  SignalClient client;
  RoomModel room;
};

class SfuSignalTest : public testing::Test {
 protected:
  // A fatal failure in SetUp makes the test framework skip the test body, and the double's own
  // output is printed as the cause.
  void SetUp() override { ASSERT_TRUE(sfu.start()) << sfu.output().toStdString(); }
  // Both clients close while the double and the virtual clock still exist. Some tests join just
  // one of the two, so close must also work on a client that never connected.
  void TearDown() override {
    alice.client.close();
    bob.client.close();
    test::settleEvents();
  }
  // The identity is also passed as the third argument, and no admin flag is given. Tokens made
  // here can join the room but can't moderate it.
  QString tokenFor(const char* identity) {
    return sfu.token(QString::fromLatin1(kSignalRoom), QString::fromLatin1(identity), QString::fromLatin1(identity));
  }
  // The common part of a control request: which room and which participant. Tests insert further
  // fields such as track_sid or active before sending it.
  QJsonObject about(const char* identity) const {
    return {{QStringLiteral("room"), QString::fromLatin1(kSignalRoom)}, {QStringLiteral("identity"), QString::fromLatin1(identity)}};
  }

  // Declared first so that it is in place before the double and the members are built and outlives
  // them all on the way down.
  ScopedVirtualClock clock;
  test::SfuDouble sfu;
  Member alice;
  Member bob;
};

TEST_F(SfuSignalTest, MembersSeeEachOtherPublishMuteAndLeave) {
  ASSERT_TRUE(alice.join(sfu, tokenFor("alice")));
  // The spies start after Alice has joined and before Bob does, so the single arrival they count
  // is Bob's.
  QSignalSpy arrived(&alice.room, &RoomModel::participantConnected);
  QSignalSpy published(&alice.room, &RoomModel::trackPublished);
  QSignalSpy muted(&alice.room, &RoomModel::trackMuteChanged);
  QSignalSpy departed(&alice.room, &RoomModel::participantDisconnected);
  ASSERT_TRUE(bob.join(sfu, tokenFor("bob")));
  ASSERT_TRUE(test::waitUntil([&] { return arrived.size() == 1; }));
  // Alice was in the room first, so Bob learns of her from his join reply and no wait is needed.
  ASSERT_EQ(bob.room.remotes().size(), 1);
  EXPECT_EQ(bob.room.remotes()[0].identity, QStringLiteral("alice"));

  QSignalSpy own(&bob.room, &RoomModel::localTrackPublished);
  bob.client.send(signal::addTrack(QStringLiteral("mic-1"), QStringLiteral("microphone"), livekit::AUDIO,
                                   livekit::MICROPHONE, false));
  // The reply to Bob and the announcement to Alice travel over different connections in no fixed
  // order, so the wait covers both before either spy is indexed.
  ASSERT_TRUE(test::waitUntil([&] { return own.size() == 1 && published.size() == 1; }));
  const QString micSid = own[0][1].value<TrackPublication>().sid;
  EXPECT_EQ(published[0][1].value<TrackPublication>().sid, micSid);

  // The mute request names the track by the server's sid; the client's own mic-1 served just to
  // match the publish reply.
  bob.client.send(signal::mute(micSid, true));
  ASSERT_TRUE(test::waitUntil([&] { return muted.size() == 1; }));
  EXPECT_TRUE(alice.room.remoteByIdentity(QStringLiteral("bob"))->track(micSid)->muted);

  bob.client.leave();
  ASSERT_TRUE(test::waitUntil([&] { return departed.size() == 1; }));
  EXPECT_TRUE(alice.room.remotes().isEmpty());
}

TEST_F(SfuSignalTest, AServerMuteAsksTheOwnerToMuteItsTrack) {
  ASSERT_TRUE(bob.join(sfu, tokenFor("bob")));
  QSignalSpy own(&bob.room, &RoomModel::localTrackPublished);
  QSignalSpy asked(&bob.room, &RoomModel::localMuteRequested);
  bob.client.send(signal::addTrack(QStringLiteral("mic-1"), QStringLiteral("microphone"), livekit::AUDIO,
                                   livekit::MICROPHONE, false));
  ASSERT_TRUE(test::waitUntil([&] { return own.size() == 1; }));
  const QString micSid = own[0][1].value<TrackPublication>().sid;
  QJsonObject body = about("bob");
  // The sid is known only once the publish reply has come, which is why the test waits for it
  // before building this request.
  body.insert(QStringLiteral("track_sid"), micSid);
  sfu.control(QStringLiteral("mute"), body);
  // A mute from the server reaches the owner as a request that carries the sid and the wanted
  // state.
  ASSERT_TRUE(test::waitUntil([&] { return asked.size() == 1; }));
  EXPECT_EQ(asked[0][0].toString(), micSid);
  EXPECT_TRUE(asked[0][1].toBool());
}

TEST_F(SfuSignalTest, RemovalAndRoomDeletionEndTheSessionWithTheirReason) {
  const struct {
    const char* control;
    livekit::DisconnectReason reason;
  } cases[] = {{"remove", livekit::PARTICIPANT_REMOVED}, {"delete-room", livekit::ROOM_DELETED}};
  for (const auto& c : cases) {
    // Each round ends its session, so it gets a new member. The second round joins under the same
    // identity and room name as the first.
    Member member;
    ASSERT_TRUE(member.join(sfu, tokenFor("bob")));
    QSignalSpy leave(&member.room, &RoomModel::leaveRequested);
    sfu.control(QString::fromLatin1(c.control), about("bob"));
    ASSERT_TRUE(test::waitUntil([&] { return leave.size() == 1; })) << c.control;
    EXPECT_EQ(leave[0][0].value<livekit::DisconnectReason>(), c.reason) << c.control;
    EXPECT_FALSE(leave[0][1].toBool()) << c.control;
    // TearDown closes just the fixture's two members, so this one is closed before it goes out of
    // scope.
    member.client.close();
  }
}

TEST_F(SfuSignalTest, TheRecordingFlagFollowsTheRoom) {
  ASSERT_TRUE(alice.join(sfu, tokenFor("alice")));
  // Attached after the join, so the one change counted is the one caused by the control call
  // below.
  QSignalSpy recording(&alice.room, &RoomModel::recordingChanged);
  QJsonObject body = about("alice");
  body.insert(QStringLiteral("active"), true);
  sfu.control(QStringLiteral("recording"), body);
  ASSERT_TRUE(test::waitUntil([&] { return recording.size() == 1; }));
  EXPECT_TRUE(alice.room.isRecording());
}

TEST_F(SfuSignalTest, AReconnectAfterALostSocketPresentsTheRefreshedToken) {
  const QString first = tokenFor("alice");
  ASSERT_TRUE(alice.join(sfu, first));
  sfu.control(QStringLiteral("refresh-token"), about("alice"));
  // The new token arrives over the socket some time after the control call, so the test waits
  // until the client's token differs from the first one.
  ASSERT_TRUE(test::waitUntil([&] { return alice.client.currentToken() != first; }));
  const QString refreshed = alice.client.currentToken();

  QSignalSpy lost(&alice.client, &SignalClient::connectionLost);
  sfu.control(QStringLiteral("drop"), about("alice"));
  ASSERT_TRUE(test::waitUntil([&] { return lost.size() == 1; }));
  // The same client and model are used again: both must accept a second join, and the client must
  // still hold the refreshed token after losing its socket.
  ASSERT_TRUE(alice.join(sfu, alice.client.currentToken()));
  const QJsonArray joins = sfu.control(QStringLiteral("joins")).toArray();
  // The double lists its joins in order, so two entries stand for the first join and the
  // reconnect, and the last one shows the token that was really presented.
  ASSERT_EQ(joins.size(), 2);
  EXPECT_EQ(joins.last().toObject().value(QStringLiteral("token")).toString(), refreshed);
}

// Moderation needs the room administration grant; the server refuses it to anyone else.
TEST_F(SfuSignalTest, RoomServiceCallsNeedTheAdminGrant) {
  ASSERT_TRUE(bob.join(sfu, tokenFor("bob")));
  QSignalSpy own(&bob.room, &RoomModel::localTrackPublished);
  QSignalSpy asked(&bob.room, &RoomModel::localMuteRequested);
  QSignalSpy leave(&bob.room, &RoomModel::leaveRequested);
  bob.client.send(signal::addTrack(QStringLiteral("mic-1"), QStringLiteral("microphone"), livekit::AUDIO,
                                   livekit::MICROPHONE, false));
  ASSERT_TRUE(test::waitUntil([&] { return own.size() == 1; }));
  const QString micSid = own[0][1].value<TrackPublication>().sid;

  RoomServiceClient service;
  const QString room = QString::fromLatin1(kSignalRoom);
  // Carol's token is made for the same room but without the admin flag, so the refusal is about
  // the missing grant.
  const QString guest = tokenFor("carol");
  const auto refused = test::awaitSync(service.removeParticipant(sfu.url(), guest, room, QStringLiteral("bob")));
  EXPECT_TRUE(refused.notPermitted()) << refused.status;

  // The host never joins the room; a token with the grant is enough for the calls.
  const QString host = sfu.token(room, QStringLiteral("host"), QStringLiteral("Host"), /*admin=*/true);
  // The mute has to come before the removal, since it needs Bob and his track still in the room.
  // It also shows that the refused call above did not remove him.
  const auto mutedReply =
      test::awaitSync(service.mutePublishedTrack(sfu.url(), host, room, QStringLiteral("bob"), micSid, true));
  EXPECT_TRUE(mutedReply.ok()) << mutedReply.status;
  ASSERT_TRUE(test::waitUntil([&] { return asked.size() == 1; }));
  EXPECT_EQ(asked[0][0].toString(), micSid);

  const auto removed = test::awaitSync(service.removeParticipant(sfu.url(), host, room, QStringLiteral("bob")));
  EXPECT_TRUE(removed.ok()) << removed.status;
  ASSERT_TRUE(test::waitUntil([&] { return leave.size() == 1; }));
  EXPECT_EQ(leave[0][0].value<livekit::DisconnectReason>(), livekit::PARTICIPANT_REMOVED);
}

}  // namespace
}  // namespace tolvane

// Video through the media-server double: a scripted participant's moving camera reaches our room; our camera
// and screen share reach the double and another of our rooms; a server mute and disabling behave as the
// room's users expect.

#include "services/meetings/livekit_room.h"

#include "cache/await_sync.h"
#include "doubles/sfu/sfu_double.h"
#include "platform/rtc/local_video_preview.h"
#include "rtc/rtc_harness.h"
#include "support/test_environment.h"
#include "support/x_session.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QVideoSink>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

// Shared by about() and join(), so control requests and joined rooms name the same room on the
// double.
constexpr auto kVideoRoom = "review";

// The result points into the participant passed in, so it must not be used after that participant
// or its track list changes; the tests copy the sid out when they need it later. Null means there
// is no video track from that source, and tracks of other kinds are passed over even when the
// source matches.
const TrackPublication* videoOf(const RoomParticipant& participant, TrackSource source) {
  for (const auto& track : participant.tracks)
    if (track.type == TrackKind::Video && track.source == source) return &track;
  return nullptr;
}

class LiveKitRoomVideoTest : public testing::Test {
 protected:
  // The camera is the test pattern here (the tests' main asks for it).
  void SetUp() override { ASSERT_TRUE(sfu.start()) << sfu.output().toStdString(); }
  // The rooms are locals of the test bodies and are gone by now. The events they left behind are
  // run first, because a pipeline whose release is still queued would count as a leftover.
  void TearDown() override {
    test::settleEvents();
    EXPECT_TRUE(test::callPipelinesGone());
  }
  // The base of most control requests; tests insert further fields into the returned copy.
  QJsonObject about(const char* identity) const {
    return {{QStringLiteral("room"), QString::fromLatin1(kVideoRoom)}, {QStringLiteral("identity"), QString::fromLatin1(identity)}};
  }
  // Returns only after connect() has been awaited, so a test can publish or watch tracks at once.
  std::unique_ptr<LiveKitRoom> join(const char* identity) {
    auto room = std::make_unique<LiveKitRoom>(test::loopbackConfig());
    const QString token = sfu.token(QString::fromLatin1(kVideoRoom), QString::fromLatin1(identity), QString::fromLatin1(identity));
    test::awaitSync(room->connect(sfu.url(), token));
    return room;
  }
  // What the double received of that participant's video track: frames and how many differ.
  QJsonObject received(const char* identity, const QString& trackSid) {
    // An unknown sid or a missing participant gives an empty object, whose counts read as 0.
    // Polling before the first frame is therefore just "not yet".
    return sfu.control(QStringLiteral("received"), about(identity)).toObject().value(trackSid).toObject();
  }
  // Asks the double anew on each poll until both thresholds are met. The distinct count is what
  // proves motion: with 30 and 10, thirty copies of one frozen frame would reach the first number
  // but never the second.
  bool doubleSees(const char* identity, const QString& trackSid, int frames, int distinct) {
    return test::waitUntil([&] {
      const QJsonObject r = received(identity, trackSid);
      return r.value(QStringLiteral("frames")).toInt() >= frames && r.value(QStringLiteral("distinct")).toInt() >= distinct;
    }, 20000);
  }
  // An absent participant and one without tracks both give an empty array, so a caller that tests
  // for emptiness cannot tell the two apart.
  QJsonArray serverTracksOf(const char* identity) {
    for (const QJsonValue p : sfu.control(QStringLiteral("participants"), about(identity)).toArray())
      if (p[QStringLiteral("identity")].toString() == QLatin1String(identity)) return p[QStringLiteral("tracks")].toArray();
    return {};
  }

  // A fixture object is built for each test, so every test talks to its own server and no
  // participant carries over from another test.
  test::SfuDouble sfu;
};

TEST_F(LiveKitRoomVideoTest, ShowsAScriptedParticipantsMovingCameraUntilItLeaves) {
  auto room = join("alice");
  ASSERT_EQ(room->state(), MediaRoomState::Connected);
  // Both spies are attached before carol is scripted in; a subscription signalled earlier than the
  // spy would be lost and the wait below would time out.
  QSignalSpy subscribed(room.get(), &MediaRoom::trackSubscribed);
  QSignalSpy unsubscribed(room.get(), &MediaRoom::trackUnsubscribed);
  QJsonObject carol = about("carol");
  carol.insert(QStringLiteral("name"), QStringLiteral("Carol"));
  carol.insert(QStringLiteral("video"), true);
  sfu.control(QStringLiteral("script-join"), carol);
  ASSERT_TRUE(test::waitUntil([&] { return subscribed.size() == 1; }));
  // The first emission's second argument, copied by value, so its sid is still usable after the
  // track itself is gone.
  const auto track = subscribed[0][1].value<TrackPublication>();
  EXPECT_EQ(track.type, TrackKind::Video);
  EXPECT_EQ(track.source, TrackSource::Camera);
  const rtc::TrackPtr media = room->videoTrack(track.sid);
  ASSERT_TRUE(media);
  EXPECT_EQ(media->kind(), QStringLiteral("video"));

  test::PictureRecorder pictures(media);
  EXPECT_TRUE(pictures.sees(20, 10)) << pictures.frames() << " pictures, " << pictures.distinct() << " distinct";
  EXPECT_EQ(pictures.size(), QSize(320, 240));

  sfu.control(QStringLiteral("script-leave"), about("carol"));
  ASSERT_TRUE(test::waitUntil([&] { return unsubscribed.size() == 1; }));
  // The sid kept from the subscription no longer resolves: a departed participant's media must not
  // stay reachable through the room.
  EXPECT_FALSE(room->videoTrack(track.sid));
  test::awaitSync(room->disconnect());
}

// A stream that no offer names, from a faulty (or hostile) server on the subscriber connection, whose first
// section carries the data channels: webrtcbin placed such a stream in the first section and, finding no
// transceiver there, aborted the program. It is dropped, and the camera shown goes on.
TEST_F(LiveKitRoomVideoTest, AStreamNoOfferNamesIsDroppedAndTheCameraShownGoesOn) {
  auto room = join("alice");
  QSignalSpy subscribed(room.get(), &MediaRoom::trackSubscribed);
  QJsonObject carol = about("carol");
  carol.insert(QStringLiteral("video"), true);
  sfu.control(QStringLiteral("script-join"), carol);
  ASSERT_TRUE(test::waitUntil([&] { return subscribed.size() == 1; }));
  const QString sid = subscribed[0][1].value<TrackPublication>().sid;
  test::PictureRecorder pictures(room->videoTrack(sid));
  ASSERT_TRUE(pictures.sees(10, 5)) << pictures.frames() << " pictures, " << pictures.distinct() << " distinct";

  // The stray stream is addressed to alice, the receiver, and not to carol, whose camera has to
  // survive it.
  QJsonObject stray = about("alice");
  stray.insert(QStringLiteral("ms"), 3000);
  // Without this check the test would also pass if no stray stream had ever been sent.
  ASSERT_TRUE(sfu.control(QStringLiteral("stray"), stray).toObject().value(QStringLiteral("sent")).toBool());
  // Drops the pictures counted before the stray stream, so the next thresholds can be met only by
  // pictures that arrive after it was requested.
  pictures.reset();
  EXPECT_TRUE(pictures.sees(30, 15)) << pictures.frames() << " pictures, " << pictures.distinct() << " distinct";
  EXPECT_EQ(room->state(), MediaRoomState::Connected);
  EXPECT_EQ(subscribed.size(), 1) << "the stray stream is no track";
  test::awaitSync(room->disconnect());
}

TEST_F(LiveKitRoomVideoTest, OurCameraReachesTheDoubleAndTheOtherRoomAndOffMutesIt) {
  auto alice = join("alice");
  auto bob = join("bob");
  // The spies start before anything is published. The two for unpublishing are read only near the
  // end, where they must still be empty after a moderator's mute and after turning the camera off.
  QSignalSpy bobSubscribed(bob.get(), &MediaRoom::trackSubscribed);
  QSignalSpy bobUnpublished(bob.get(), &MediaRoom::trackUnpublished);
  QSignalSpy aliceUnpublished(alice.get(), &MediaRoom::localTrackUnpublished);
  test::awaitSync(alice->setCameraEnabled(true));
  EXPECT_TRUE(alice->isCameraEnabled());
  const TrackPublication* camera = videoOf(alice->localParticipant(), TrackSource::Camera);
  ASSERT_TRUE(camera);
  // The same sid names this track in alice's room, at the double and in bob's room, so it is
  // copied here and used for all the later lookups.
  const QString sid = camera->sid;
  ASSERT_TRUE(alice->videoTrack(sid)) << "our own camera is there to preview";
  EXPECT_TRUE(doubleSees("alice", sid, 30, 10)) << QJsonDocument(received("alice", sid)).toJson().toStdString();
  EXPECT_EQ(received("alice", sid).value(QStringLiteral("width")).toInt(), 1280);

  // Searches every subscription bob received for alice's sid instead of relying on how many there
  // were or on their order.
  ASSERT_TRUE(test::waitUntil([&] {
    for (const auto& call : bobSubscribed)
      if (call[1].value<TrackPublication>().sid == sid) return true;
    return false;
  }, 20000));
  test::PictureRecorder atBob(bob->videoTrack(sid));
  EXPECT_TRUE(atBob.sees(20, 10)) << atBob.frames() << " pictures, " << atBob.distinct() << " distinct";

  // Muted by a moderator: black, still published; turning the camera on again unmutes it.
  sfu.control(QStringLiteral("mute"), QJsonObject{{QStringLiteral("room"), QString::fromLatin1(kVideoRoom)},
                                                  {QStringLiteral("identity"), QStringLiteral("alice")},
                                                  {QStringLiteral("track_sid"), sid},
                                                  {QStringLiteral("muted"), true}});
  // The mute starts at the server and reaches alice's room as an event, so her state has to be
  // waited for.
  ASSERT_TRUE(test::waitUntil([&] { return !alice->isCameraEnabled(); }));
  EXPECT_TRUE(videoOf(alice->localParticipant(), TrackSource::Camera)->muted);
  test::awaitSync(alice->setCameraEnabled(true));
  EXPECT_TRUE(alice->isCameraEnabled());
  EXPECT_FALSE(videoOf(alice->localParticipant(), TrackSource::Camera)->muted);
  // Reads the double's list, not alice's own state. A track missing from that list fails too,
  // since any_of is false for an empty array, so this also shows the track is still published.
  EXPECT_TRUE(test::waitUntil([&] {
    const QJsonArray tracks = serverTracksOf("alice");
    return std::any_of(tracks.begin(), tracks.end(), [&](const QJsonValue& t) {
      return t[QStringLiteral("sid")].toString() == sid && !t[QStringLiteral("muted")].toBool();
    });
  })) << "the server hears of the unmute";

  // Off is a mute: the publication and bob's subscription stay, the server and bob hear of the mute.
  QSignalSpy bobMutes(bob.get(), &MediaRoom::trackMuteChanged);
  // bobMutes was attached just above, after the moderator's round, so mute signals bob had already
  // received cannot satisfy the wait further down.
  test::awaitSync(alice->setCameraEnabled(false));
  EXPECT_FALSE(alice->isCameraEnabled());
  ASSERT_TRUE(videoOf(alice->localParticipant(), TrackSource::Camera));
  EXPECT_TRUE(videoOf(alice->localParticipant(), TrackSource::Camera)->muted);
  EXPECT_TRUE(alice->videoTrack(sid)) << "the track stays";
  // True once the double lists this sid with the wanted flag. A removed track satisfies neither
  // value, so serverMuted(false) means published and unmuted, not merely "not muted".
  const auto serverMuted = [&](bool muted) {
    return test::waitUntil([&] {
      const QJsonArray tracks = serverTracksOf("alice");
      return std::any_of(tracks.begin(), tracks.end(), [&](const QJsonValue& t) {
        return t[QStringLiteral("sid")].toString() == sid && t[QStringLiteral("muted")].toBool() == muted;
      });
    });
  };
  EXPECT_TRUE(serverMuted(true));
  // The third argument is the new mute state; it is checked along with the sid so that an unmute
  // or another track does not count.
  EXPECT_TRUE(test::waitUntil([&] {
    for (const auto& call : bobMutes)
      if (call[1].value<TrackPublication>().sid == sid && call[2].toBool()) return true;
    return false;
  }, 20000)) << "bob sees it muted";
  EXPECT_TRUE(aliceUnpublished.isEmpty());
  EXPECT_TRUE(bobUnpublished.isEmpty());

  // On again: the same publication, unmuted and moving.
  test::awaitSync(alice->setCameraEnabled(true));
  EXPECT_TRUE(alice->isCameraEnabled());
  const TrackPublication* again = videoOf(alice->localParticipant(), TrackSource::Camera);
  ASSERT_TRUE(again);
  // An unchanged sid shows the old publication was resumed; publishing anew would force bob to
  // subscribe again.
  EXPECT_EQ(again->sid, sid);
  EXPECT_FALSE(again->muted);
  EXPECT_TRUE(serverMuted(false));
  // The recorder still holds the track bob got at the start. Clearing its counts means the ten
  // pictures have to come through that same track after the unmute.
  atBob.reset();
  EXPECT_TRUE(atBob.sees(10, 3)) << atBob.frames() << " pictures, " << atBob.distinct() << " distinct";
  test::awaitSync(alice->disconnect());
  test::awaitSync(bob->disconnect());
  // The camera was on until the disconnect, so this shows that leaving the room turns it off.
  EXPECT_FALSE(alice->isCameraEnabled());
}

TEST_F(LiveKitRoomVideoTest, OurScreenShareReachesTheDoubleUntilStopped) {
  test::XSession x(QSize(1280, 720));
  ASSERT_TRUE(x.ok());
  // DISPLAY belongs to the whole process, so the old value is kept and put back for the tests that
  // run later.
  const QByteArray display = qgetenv("DISPLAY");
  qputenv("DISPLAY", x.display().toUtf8());
  {
    // The inner block destroys alice while DISPLAY still names the test display and that display
    // still exists.
    auto alice = join("alice");
    // The whole display: the program's own screens are not the X display's under the offscreen platform.
    test::awaitSync(alice->setScreenShareEnabled(true));
    EXPECT_TRUE(alice->isScreenShareEnabled());
    EXPECT_FALSE(alice->isCameraEnabled());
    const TrackPublication* share = videoOf(alice->localParticipant(), TrackSource::ScreenShare);
    ASSERT_TRUE(share);
    const QString sid = share->sid;
    // One distinct picture is enough, as nothing in this test draws on the display; ten frames
    // still prove that a steady stream arrives.
    EXPECT_TRUE(doubleSees("alice", sid, 10, 1));
    EXPECT_EQ(received("alice", sid).value(QStringLiteral("width")).toInt(), 1280);

    // Unlike the camera, whose off is a mute, stopping a share removes the publication both here
    // and at the server.
    test::awaitSync(alice->setScreenShareEnabled(false));
    EXPECT_FALSE(alice->isScreenShareEnabled());
    EXPECT_FALSE(videoOf(alice->localParticipant(), TrackSource::ScreenShare));
    EXPECT_TRUE(test::waitUntil([&] { return serverTracksOf("alice").isEmpty(); })) << "unpublished at the server";
    test::awaitSync(alice->disconnect());
  }
  test::settleEvents();
  // qgetenv gives an empty value for an unset variable too, so an empty one is restored by
  // unsetting it.
  if (display.isEmpty())
    qunsetenv("DISPLAY");
  else
    qputenv("DISPLAY", display);
}

// The own tile previews the share from a pipeline of its own; stopping tears down both while they capture,
// sometimes before the first picture was sent.
TEST_F(LiveKitRoomVideoTest, ScreenSharingTurnedOnAndOffManyTimesStopsCleanly) {
  test::XSession x(QSize(1280, 720));
  ASSERT_TRUE(x.ok());
  const QByteArray display = qgetenv("DISPLAY");
  qputenv("DISPLAY", x.display().toUtf8());
  {
    // Declared before alice, so it is already listening when her pipelines start and is still
    // there after they have been torn down.
    test::GLibLogWatch log;
    auto alice = join("alice");
    QVideoSink tileSink;
    // The two conditions below vary the timing. Rounds 0 and 6 wait for frames and also settle
    // events, rounds 1, 5, 7 and 11 do neither and go straight from stopping to the next start,
    // and the others do one of the two.
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE(round);
      test::awaitSync(alice->setScreenShareEnabled(true));
      ASSERT_TRUE(alice->isScreenShareEnabled());
      const TrackPublication* share = videoOf(alice->localParticipant(), TrackSource::ScreenShare);
      ASSERT_TRUE(share);
      // Lives until the end of the round, so the share is stopped while the preview is still
      // running; tileSink outside the loop outlives each preview.
      rtc::LocalVideoPreview tile;
      EXPECT_TRUE(tile.start(alice->videoTrack(share->sid), &tileSink, false));
      if (round % 2 == 0) {
        EXPECT_TRUE(doubleSees("alice", share->sid, 2, 1));
      }
      test::awaitSync(alice->setScreenShareEnabled(false));
      EXPECT_FALSE(alice->isScreenShareEnabled());
      if (round % 3 == 0) test::settleEvents();
    }
    EXPECT_FALSE(videoOf(alice->localParticipant(), TrackSource::ScreenShare));
    test::awaitSync(alice->disconnect());
    // Destroyed by hand inside the block, so that the pipeline check and the log below also cover
    // the room's own teardown.
    alice.reset();
    test::settleEvents();
    EXPECT_TRUE(test::callPipelinesGone());
    EXPECT_TRUE(log.criticals().isEmpty()) << log.criticals().join(QLatin1Char('\n')).toStdString();
  }
  test::settleEvents();
  if (display.isEmpty())
    qunsetenv("DISPLAY");
  else
    qputenv("DISPLAY", display);
}

// Needs no server, hence no fixture. A "screen:" or "window:" prefix picks the key and the rest is
// the value; an id without either, such as "HDMI-1", is taken whole as a screen, and an empty id
// gives "screen" with an empty value.
TEST(LiveKitRoomVideo, PickerSourcesBecomeDisplayConstraints) {
  struct Case {
    QString sourceId;
    QString key;
    QString value;
  };
  const Case cases[] = {
      {QStringLiteral("screen:1"), QStringLiteral("screen"), QStringLiteral("1")},
      {QStringLiteral("window:0x2a00007"), QStringLiteral("window"), QStringLiteral("0x2a00007")},
      {QStringLiteral("HDMI-1"), QStringLiteral("screen"), QStringLiteral("HDMI-1")},
      {QString(), QStringLiteral("screen"), QString()},
  };
  for (const Case& c : cases) {
    const QVariantMap constraints = LiveKitRoom::displayConstraints(c.sourceId);
    // Comparing the whole key list also rules out a second key beside the expected one.
    EXPECT_EQ(constraints.keys(), QStringList{c.key}) << c.sourceId.toStdString();
    EXPECT_EQ(constraints.value(c.key).toString(), c.value) << c.sourceId.toStdString();
  }
}

}  // namespace
}  // namespace tolvane

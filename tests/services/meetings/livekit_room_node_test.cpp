// Our room and LiveKit's own Node SDK in one room of the media-server double: a client nobody here wrote
// proves the double (and our client against it). Each sees the other join, hears and sees the other, and
// chats both ways; then the same through a TURN server with our end on relay candidates only.

#include "services/meetings/livekit_room.h"

#include "cache/await_sync.h"
#include "doubles/sfu/node_participant.h"
#include "doubles/sfu/sfu_double.h"
#include "platform/rtc/media_devices.h"
#include "rtc/rtc_harness.h"
#include "support/test_environment.h"
#include "support/x_session.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <signal.h>

namespace tolvane {
namespace {

constexpr auto kRoom = "crossover";
constexpr double kOurTone = 440;   // our microphone
constexpr int kNodeTone = 880;     // the Node participant's

const TrackPublication* trackOf(const RoomParticipant& participant, TrackKind type) {
  for (const auto& track : participant.tracks)
    if (track.type == type) return &track;
  return nullptr;
}

QString nodeSid(const QVector<RoomParticipant>& participants) {
  for (const RoomParticipant& p : participants)
    if (p.identity == QLatin1String("nora")) return p.sid;
  return {};
}

std::string text(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString(); }

// The process stops answering for `ms` and goes on, as a hung server does; this program runs on meanwhile.
void stallProcess(qint64 pid, int ms) {
  kill(pid_t(pid), SIGSTOP);
  test::waitUntil([] { return false; }, ms);
  kill(pid_t(pid), SIGCONT);
}

class LiveKitRoomNodeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::NodeParticipant::installed()) << "the Node SDK is missing: run tools/setup";
    ASSERT_TRUE(test::NodeParticipant::addRoutableAddress());
    ASSERT_TRUE(pulse.ok());
    ASSERT_TRUE(sfu.start()) << sfu.output().toStdString();
    rtc::MediaDevices::instance().selectAudioInput(QStringLiteral("mic.monitor"));
    rtc::MediaDevices::instance().selectAudioOutput(QStringLiteral("spk"));
  }
  void TearDown() override {
    rtc::MediaDevices::instance().selectAudioInput({});
    rtc::MediaDevices::instance().selectAudioOutput({});
    test::settleEvents();
    EXPECT_TRUE(test::callPipelinesGone());
  }
  std::unique_ptr<LiveKitRoom> join(const rtc::Configuration& config) {
    auto room = std::make_unique<LiveKitRoom>(config);
    test::awaitSync(room->connect(sfu.url(), sfu.token(QString::fromLatin1(kRoom), QStringLiteral("alice"), QStringLiteral("Alice"))));
    return room;
  }
  QString nodeToken() { return sfu.token(QString::fromLatin1(kRoom), QStringLiteral("nora"), QStringLiteral("Nora")); }

  // The Node participant's tracks as our room subscribed them.
  static QString subscribed(const QSignalSpy& spy, const QString& participantSid, TrackKind type) {
    for (const auto& call : spy) {
      const auto track = call[1].value<TrackPublication>();
      if (call[0].toString() == participantSid && track.type == type) return track.sid;
    }
    return {};
  }
  // `share` is the part of the sound the tone must have: two tones of one level played together have half each.
  static bool hears(test::SinkRecorder& sink, double freq, double share = 0.5) {
    for (int attempt = 0; attempt < 15; ++attempt) {
      const auto m = sink.measure(freq, 400);
      if (m.tone > share && m.rms > 200) return true;
    }
    return false;
  }
  // Our room receives the Node participant's audio (its tone on our speaker) and video (moving pictures).
  void receivesNode(LiveKitRoom& room, const QSignalSpy& trackSubscribed, const QString& nodeSid) {
    ASSERT_TRUE(test::waitUntil([&] {
      return !subscribed(trackSubscribed, nodeSid, TrackKind::Audio).isEmpty() &&
             !subscribed(trackSubscribed, nodeSid, TrackKind::Video).isEmpty();
    }, 30000)) << trackSubscribed.size() << " subscriptions";
    test::PictureRecorder pictures(room.videoTrack(subscribed(trackSubscribed, nodeSid, TrackKind::Video)));
    EXPECT_TRUE(pictures.sees(20, 10, 20000)) << pictures.frames() << " pictures, " << pictures.distinct() << " distinct";
    EXPECT_EQ(pictures.size(), QSize(320, 240));
    EXPECT_TRUE(hears(speaker, kNodeTone));
  }

  test::PulseServer pulse{{QStringLiteral("module-null-sink sink_name=spk"), QStringLiteral("module-null-sink sink_name=mic")}};
  test::ToneSource tone{QStringLiteral("mic"), kOurTone};
  test::SinkRecorder speaker{QStringLiteral("spk")};
  test::SfuDouble sfu;
};

TEST_F(LiveKitRoomNodeTest, SeesHearsAndChatsWithTheNodeSdk) {
  test::GLibLogWatch log;
  auto room = join(test::loopbackConfig());
  ASSERT_EQ(room->state(), MediaRoomState::Connected);
  QSignalSpy arrived(room.get(), &MediaRoom::participantConnected);
  QSignalSpy departed(room.get(), &MediaRoom::participantDisconnected);
  QSignalSpy trackSubscribed(room.get(), &MediaRoom::trackSubscribed);
  QSignalSpy texts(room.get(), &MediaRoom::textReceived);
  test::awaitSync(room->setMicrophoneEnabled(true));
  test::awaitSync(room->setCameraEnabled(true));
  const RoomParticipant local = room->localParticipant();  // held: the tracks below point into it
  const TrackPublication* camera = trackOf(local, TrackKind::Video);
  ASSERT_TRUE(camera);
  const QString cameraSid = camera->sid;
  const TrackPublication* microphone = trackOf(local, TrackKind::Audio);
  ASSERT_TRUE(microphone);
  const QString microphoneSid = microphone->sid;
  // Our media flows before the Node participant joins, so its first subscription carries both tracks.
  ASSERT_TRUE(test::waitUntil([&] {
    return sfu.control(QStringLiteral("received"), {{QStringLiteral("room"), QString::fromLatin1(kRoom)}, {QStringLiteral("identity"), QStringLiteral("alice")}})
               .toObject().value(cameraSid)[QStringLiteral("frames")].toInt() > 0;
  }, 20000));

  test::NodeParticipant node(sfu.url(), nodeToken(), kNodeTone);
  const QJsonObject joined = node.waitFor(QStringLiteral("joined"));
  ASSERT_FALSE(joined.isEmpty()) << node.log().toStdString();
  const QJsonArray others = joined[QStringLiteral("others")].toArray();
  ASSERT_EQ(others.size(), 1);
  EXPECT_EQ(others[0][QStringLiteral("identity")].toString(), QStringLiteral("alice"));
  EXPECT_EQ(others[0][QStringLiteral("name")].toString(), QStringLiteral("Alice"));
  EXPECT_EQ(others[0][QStringLiteral("sid")].toString(), room->localParticipant().sid);

  // We see it join, with its name.
  ASSERT_TRUE(test::waitUntil([&] { return !arrived.isEmpty(); }));
  const auto nora = arrived[0][0].value<RoomParticipant>();
  EXPECT_EQ(nora.identity, QStringLiteral("nora"));
  EXPECT_EQ(nora.name, QStringLiteral("Nora"));
  EXPECT_EQ(nora.sid, joined[QStringLiteral("sid")].toString());

  // It receives our camera (moving) and our microphone (the tone, loud enough).
  const auto fromAlice = [&](const QString& track) {
    return [=](const QJsonObject& e) {
      return e[QStringLiteral("identity")].toString() == QStringLiteral("alice") && e[QStringLiteral("track")].toString() == track;
    };
  };
  const QJsonObject video = node.waitFor(QStringLiteral("video"), [&](const QJsonObject& e) {
    return fromAlice(cameraSid)(e) && e[QStringLiteral("frames")].toInt() >= 20 && e[QStringLiteral("distinct")].toInt() >= 10;
  }, 30000);
  EXPECT_FALSE(video.isEmpty()) << node.log().toStdString();
  EXPECT_EQ(video[QStringLiteral("width")].toInt(), 1280) << text(video);
  const QJsonObject audio = node.waitFor(QStringLiteral("audio"), [&](const QJsonObject& e) {
    return fromAlice(microphoneSid)(e) && e[QStringLiteral("level")].toInt() > 200 &&
           std::abs(e[QStringLiteral("pitch")].toInt() - kOurTone) < 40;
  }, 30000);
  EXPECT_FALSE(audio.isEmpty()) << node.log().toStdString();

  // We receive its picture and its tone.
  receivesNode(*room, trackSubscribed, nora.sid);

  // Chat both ways, each stamped with its sender.
  test::awaitSync(room->sendText(QStringLiteral("Grüße, Nora"), QStringLiteral("lk.chat")));
  const QJsonObject chat = node.waitFor(QStringLiteral("chat"));
  EXPECT_EQ(chat[QStringLiteral("from")].toString(), QStringLiteral("alice")) << text(chat);
  EXPECT_EQ(chat[QStringLiteral("topic")].toString(), QStringLiteral("lk.chat"));
  EXPECT_EQ(chat[QStringLiteral("text")].toString(), QStringLiteral("Grüße, Nora"));
  node.say(QStringLiteral("hi alice"));
  ASSERT_TRUE(test::waitUntil([&] { return !texts.isEmpty(); })) << node.log().toStdString();
  EXPECT_EQ(texts[0][0].toString(), QStringLiteral("lk.chat"));
  EXPECT_EQ(texts[0][1].toString(), QStringLiteral("hi alice"));
  EXPECT_EQ(texts[0][2].toString(), QStringLiteral("nora"));

  node.leave();
  ASSERT_TRUE(test::waitUntil([&] { return !departed.isEmpty(); }));
  EXPECT_EQ(departed[0][0].value<RoomParticipant>().identity, QStringLiteral("nora"));
  test::awaitSync(room->disconnect());
  room.reset();
  EXPECT_TRUE(test::callPipelinesGone());
  // Every change of what we receive rebuilt a pipeline, and the leave took them all down: none of it
  // disposed of an element still running.
  EXPECT_TRUE(log.criticals().isEmpty()) << log.criticals().join(QLatin1Char('\n')).toStdString();
}

// A participant's second audio track (its screen share's sound) plays beside its microphone, and a track it
// takes back and publishes again plays again; our mutes reach it as mutes; its older chat packets arrive.
TEST_F(LiveKitRoomNodeTest, PlaysEveryAudioTrackOfTheNodeSdkSeesOurMutesAndReadsItsOlderChat) {
  constexpr int kShareTone = 660;
  test::GLibLogWatch log;
  auto room = join(test::loopbackConfig());
  QSignalSpy trackSubscribed(room.get(), &MediaRoom::trackSubscribed);
  QSignalSpy texts(room.get(), &MediaRoom::textReceived);
  // Published before the SDK joins, so that its first subscription carries them.
  test::awaitSync(room->setMicrophoneEnabled(true));
  test::awaitSync(room->setCameraEnabled(true));
  const QString mic = trackOf(room->localParticipant(), TrackKind::Audio)->sid;
  const QString cam = trackOf(room->localParticipant(), TrackKind::Video)->sid;
  ASSERT_TRUE(test::waitUntil([&] {
    return sfu.control(QStringLiteral("received"), {{QStringLiteral("room"), QString::fromLatin1(kRoom)}, {QStringLiteral("identity"), QStringLiteral("alice")}})
               .toObject().value(cam)[QStringLiteral("frames")].toInt() > 0;
  }, 20000));
  test::NodeParticipant node(sfu.url(), nodeToken(), kNodeTone);
  ASSERT_FALSE(node.waitFor(QStringLiteral("joined")).isEmpty()) << node.log().toStdString();
  ASSERT_TRUE(test::waitUntil([&] { return trackSubscribed.size() >= 2; }, 30000)) << [&] {
    // What the SDK did (its media reports aside) and what the double holds.
    std::string out;
    for (const QJsonObject& e : node.events())
      if (e[QStringLiteral("event")] != QStringLiteral("audio") && e[QStringLiteral("event")] != QStringLiteral("video")) out += text(e) + "\n";
    return out + QJsonDocument(sfu.control(QStringLiteral("participants"), {{QStringLiteral("room"), QString::fromLatin1(kRoom)}}).toArray()).toJson().toStdString() +
           node.log().toStdString();
  }();
  EXPECT_TRUE(hears(speaker, kNodeTone));

  const auto published = [&](int nth) {
    QJsonObject found;
    test::waitUntil([&] {
      int seen = 0;
      for (const QJsonObject& e : node.events())
        if (e[QStringLiteral("event")] == QStringLiteral("published") && e[QStringLiteral("source")] == QStringLiteral("screen_share_audio") &&
            seen++ == nth)
          found = e;
      return !found.isEmpty();
    }, 20000);
    return found[QStringLiteral("track")].toString();
  };
  const QJsonObject shareTone{{QStringLiteral("cmd"), QStringLiteral("tone")},
                              {QStringLiteral("source"), QStringLiteral("screen_share_audio")},
                              {QStringLiteral("hz"), kShareTone}};
  // Each tone is listened for once our room has subscribed to its track: on a loaded machine the signalling
  // alone can take longer than the listening.
  const qsizetype beforeShare = trackSubscribed.size();
  node.command(shareTone);
  const QString first = published(0);
  ASSERT_FALSE(first.isEmpty()) << node.log().toStdString();
  ASSERT_TRUE(test::waitUntil([&] { return trackSubscribed.size() > beforeShare; }, 30000));
  EXPECT_TRUE(hears(speaker, kShareTone, 0.3)) << "the second track is played";
  EXPECT_TRUE(hears(speaker, kNodeTone, 0.3)) << "and the microphone still";

  node.command({{QStringLiteral("cmd"), QStringLiteral("unpublish")}, {QStringLiteral("track"), first}});
  ASSERT_FALSE(node.waitFor(QStringLiteral("unpublished-own")).isEmpty()) << node.log().toStdString();
  const qsizetype beforeAgain = trackSubscribed.size();
  node.command(shareTone);
  ASSERT_FALSE(published(1).isEmpty()) << node.log().toStdString();
  ASSERT_TRUE(test::waitUntil([&] { return trackSubscribed.size() > beforeAgain; }, 30000));
  EXPECT_TRUE(hears(speaker, kShareTone, 0.3)) << "published again, it plays again";

  // Our microphone muted and our camera off are mutes the SDK sees, and our own publications show them.
  ASSERT_FALSE(node.waitFor(QStringLiteral("track"), [&](const QJsonObject& e) { return e[QStringLiteral("track")] == cam; }, 30000).isEmpty());
  test::awaitSync(room->setMicrophoneEnabled(false));
  test::awaitSync(room->setCameraEnabled(false));
  EXPECT_TRUE(trackOf(room->localParticipant(), TrackKind::Audio)->muted);
  EXPECT_TRUE(trackOf(room->localParticipant(), TrackKind::Video)->muted);
  for (const QString& sid : {mic, cam}) {
    EXPECT_FALSE(node.waitFor(QStringLiteral("muted"), [&](const QJsonObject& e) {
      return e[QStringLiteral("track")] == sid && e[QStringLiteral("muted")].toBool();
    }).isEmpty()) << sid.toStdString() << node.log().toStdString();
  }
  EXPECT_FALSE(node.waitFor(QStringLiteral("unpublished"), {}, 1000).size()) << "the camera stays published";
  test::awaitSync(room->setCameraEnabled(true));
  EXPECT_FALSE(node.waitFor(QStringLiteral("muted"), [&](const QJsonObject& e) {
    return e[QStringLiteral("track")] == cam && !e[QStringLiteral("muted")].toBool();
  }).isEmpty());

  // The SDK's chat message is chat; the older topic packet comes as data, for the chat to read.
  node.command({{QStringLiteral("cmd"), QStringLiteral("chat")}, {QStringLiteral("text"), QStringLiteral("sdk chat")}});
  ASSERT_TRUE(test::waitUntil([&] { return !texts.isEmpty(); })) << node.log().toStdString();
  EXPECT_EQ(texts[0][0].toString(), QStringLiteral("lk.chat"));
  EXPECT_EQ(texts[0][1].toString(), QStringLiteral("sdk chat"));
  EXPECT_EQ(texts[0][2].toString(), QStringLiteral("nora"));
  QSignalSpy data(room.get(), &MediaRoom::dataReceived);
  node.command({{QStringLiteral("cmd"), QStringLiteral("packet")},
                {QStringLiteral("topic"), QStringLiteral("lk-chat-topic")},
                {QStringLiteral("text"), QStringLiteral(R"({"id":"m1","timestamp":1,"message":"old style"})")}});
  ASSERT_TRUE(test::waitUntil([&] { return !data.isEmpty(); })) << node.log().toStdString();
  EXPECT_EQ(data[0][1].toString(), QStringLiteral("lk-chat-topic"));
  EXPECT_EQ(data[0][2].toString(), nodeSid(room->remoteParticipants()));
  EXPECT_EQ(texts.size(), 1) << "not a text stream as well";
  node.leave();
  test::awaitSync(room->disconnect());
  room.reset();
  EXPECT_TRUE(test::callPipelinesGone());
  EXPECT_TRUE(log.criticals().isEmpty()) << log.criticals().join(QLatin1Char('\n')).toStdString();
}

// The SDK stays in the room while what it receives changes again and again on its one subscriber
// connection: our microphone and camera, the camera off and on, our screen share, a third participant who
// comes and goes (its section left inactive), the share stopped, and then a fourth participant and our share
// again in the sections left inactive. Each new track reaches the SDK decoded and moving, and none it had
// stops; we receive the newcomer too.
TEST_F(LiveKitRoomNodeTest, TheNodeSdkReceivesEveryChangeOfTheRoomOnItsOneSubscriberConnection) {
  constexpr int kCarlTone = 660;
  constexpr int kDoraTone = 550;
  test::GLibLogWatch log;
  // A small screen: the double decodes and forwards every picture in Python.
  test::XSession x(QSize(640, 360));
  ASSERT_TRUE(x.ok());
  const QByteArray display = qgetenv("DISPLAY");
  qputenv("DISPLAY", x.display().toUtf8());
  const auto restoreDisplay = qScopeGuard([&] {
    if (display.isEmpty())
      qunsetenv("DISPLAY");
    else
      qputenv("DISPLAY", display);
  });
  const QString room = QString::fromLatin1(kRoom);
  test::NodeParticipant node(sfu.url(), nodeToken(), kNodeTone);
  ASSERT_FALSE(node.waitFor(QStringLiteral("joined")).isEmpty()) << node.log().toStdString();
  ASSERT_FALSE(node.waitFor(QStringLiteral("published"), [](const QJsonObject& e) {
    return e[QStringLiteral("kind")].toString() == QStringLiteral("video");
  }).isEmpty()) << node.log().toStdString();

  auto alice = std::make_unique<LiveKitRoom>(test::loopbackConfig());
  QSignalSpy trackSubscribed(alice.get(), &MediaRoom::trackSubscribed);
  test::awaitSync(alice->connect(sfu.url(), sfu.token(room, QStringLiteral("alice"), QStringLiteral("Alice"))));
  receivesNode(*alice, trackSubscribed, nodeSid(alice->remoteParticipants()));
  if (HasFatalFailure()) return;

  // The SDK's last reports of a track, for a failure message.
  const auto reportsOf = [&](const QString& track) {
    QStringList lines;
    for (const QJsonObject& e : node.events())
      if (e[QStringLiteral("track")] == track) lines << QString::fromStdString(text(e));
    return lines.mid(std::max<qsizetype>(0, lines.size() - 8)).join(QLatin1Char('\n')).toStdString() + "\n";
  };
  // What the SDK reported last of a track, and whether it reports that track moving on from there (video:
  // new pictures, some of them different; audio: the track's tone, loud enough).
  const auto last = [&](const QString& event, const QString& track) {
    int frames = 0;
    for (const QJsonObject& e : node.events())
      if (e[QStringLiteral("event")] == event && e[QStringLiteral("track")] == track) frames = e[QStringLiteral("frames")].toInt();
    return frames;
  };
  // `distinct`: a still screen shows one picture over and over.
  const auto seesMoving = [&](const QString& track, int distinct = 5) {
    const int before = last(QStringLiteral("video"), track);
    return !node.waitFor(QStringLiteral("video"), [&](const QJsonObject& e) {
      return e[QStringLiteral("track")] == track && e[QStringLiteral("frames")].toInt() >= before + 15 &&
             e[QStringLiteral("distinct")].toInt() >= distinct;
    }, 30000).isEmpty();
  };
  const auto hearsTone = [&](const QString& track, int hz) {
    const int before = last(QStringLiteral("audio"), track);
    return !node.waitFor(QStringLiteral("audio"), [&](const QJsonObject& e) {
      return e[QStringLiteral("track")] == track && e[QStringLiteral("frames")].toInt() > before + 20 &&
             e[QStringLiteral("level")].toInt() > 200 && std::abs(e[QStringLiteral("pitch")].toInt() - hz) < 40;
    }, 30000).isEmpty();
  };
  // Every track the SDK has received so far still arrives.
  QList<std::pair<QString, int>> had;  // track sid, its tone (0: video, -1: the still screen)
  const auto keepsAll = [&](const char* step) {
    for (const auto& [track, hz] : had) {
      if (hz > 0)
        EXPECT_TRUE(hearsTone(track, hz)) << step << ": " << track.toStdString() << " went silent\n" << reportsOf(track) << node.log().toStdString();
      else
        EXPECT_TRUE(seesMoving(track, hz < 0 ? 1 : 5)) << step << ": " << track.toStdString() << " stopped\n" << reportsOf(track) << node.log().toStdString();
    }
  };

  test::awaitSync(alice->setMicrophoneEnabled(true));
  test::awaitSync(alice->setCameraEnabled(true));
  const QString mic = trackOf(alice->localParticipant(), TrackKind::Audio)->sid;
  const QString cam = trackOf(alice->localParticipant(), TrackKind::Video)->sid;
  ASSERT_TRUE(seesMoving(cam)) << reportsOf(cam) << node.log().toStdString();
  ASSERT_TRUE(hearsTone(mic, int(kOurTone))) << reportsOf(mic) << node.log().toStdString();
  had << std::pair{cam, 0} << std::pair{mic, int(kOurTone)};

  test::awaitSync(alice->setCameraEnabled(false));
  ASSERT_FALSE(node.waitFor(QStringLiteral("muted"), [&](const QJsonObject& e) {
    return e[QStringLiteral("track")] == cam && e[QStringLiteral("muted")].toBool();
  }).isEmpty()) << node.log().toStdString();
  test::awaitSync(alice->setCameraEnabled(true));
  ASSERT_FALSE(node.waitFor(QStringLiteral("muted"), [&](const QJsonObject& e) {
    return e[QStringLiteral("track")] == cam && !e[QStringLiteral("muted")].toBool();
  }).isEmpty()) << node.log().toStdString();
  keepsAll("camera off and on");

  test::awaitSync(alice->setScreenShareEnabled(true));
  QString shareSid;  // copied out: the participant is a copy that the loop's end lets go
  for (const auto& track : alice->localParticipant().tracks)
    if (track.source == TrackSource::ScreenShare) shareSid = track.sid;
  ASSERT_FALSE(shareSid.isEmpty());
  EXPECT_TRUE(seesMoving(shareSid, 1)) << "the screen share is a new track\n" << node.log().toStdString();
  keepsAll("screen share");
  had << std::pair{shareSid, -1};

  // Our screen stalls (its X server stops answering) and comes back; a stalled program or a starved encoder is
  // as quiet. The RTP session takes a stream quiet for five seconds for gone, and looks only as often as it
  // reports (up to seven and a half seconds apart): fourteen seconds make sure it looks while the share is
  // quiet. The share is still ours to send: it does not end, so the media server keeps it through the next
  // change of the room below and the SDK goes on receiving it.
  stallProcess(x.serverProcessId(), 14000);

  // A third participant comes with a microphone, and goes. (Beside our camera and share, a camera of its
  // own is more video than the double decodes and forwards in Python on a busy machine.)
  const QJsonObject carlJoined = sfu.control(QStringLiteral("script-join"), {{QStringLiteral("room"), room}, {QStringLiteral("identity"), QStringLiteral("carl")},
                                                                         {QStringLiteral("name"), QStringLiteral("Carl")}, {QStringLiteral("tone"), kCarlTone}}).toObject();
  const QString carl = carlJoined[QStringLiteral("sid")].toString();
  ASSERT_EQ(carlJoined[QStringLiteral("tracks")].toArray().size(), 1);
  const QString carlMic = carlJoined[QStringLiteral("tracks")].toArray()[0].toString();
  EXPECT_TRUE(hearsTone(carlMic, kCarlTone)) << reportsOf(carlMic) << node.log().toStdString();
  keepsAll("a third participant, after our screen stalled");
  ASSERT_TRUE(test::waitUntil([&] { return !subscribed(trackSubscribed, carl, TrackKind::Audio).isEmpty(); }, 30000));
  EXPECT_TRUE(hears(speaker, kCarlTone, 0.3)) << "we hear the third participant";

  sfu.control(QStringLiteral("script-leave"), {{QStringLiteral("room"), room}, {QStringLiteral("identity"), QStringLiteral("carl")}});
  ASSERT_FALSE(node.waitFor(QStringLiteral("left"), [](const QJsonObject& e) {
    return e[QStringLiteral("identity")] == QStringLiteral("carl");
  }).isEmpty()) << node.log().toStdString();
  keepsAll("the third participant left");

  // Our screen share stopped: the SDK loses that track alone.
  test::awaitSync(alice->setScreenShareEnabled(false));
  ASSERT_FALSE(node.waitFor(QStringLiteral("unpublished"), [&](const QJsonObject& e) {
    return e[QStringLiteral("track")] == shareSid;
  }).isEmpty()) << node.log().toStdString();
  had.removeAll(std::pair{shareSid, -1});
  keepsAll("the screen share stopped");

  // Inactive sections are taken again: a fourth participant's microphone takes the third one's, our share
  // started again its old one. Each is a new track to the SDK, heard and seen as such. The section's new stream
  // reports itself to us before the offer that names it (see the double), which once aborted our client.
  const QJsonObject doraJoined = sfu.control(QStringLiteral("script-join"), {{QStringLiteral("room"), room}, {QStringLiteral("identity"), QStringLiteral("dora")},
                                                                         {QStringLiteral("name"), QStringLiteral("Dora")}, {QStringLiteral("tone"), kDoraTone}}).toObject();
  ASSERT_EQ(doraJoined[QStringLiteral("tracks")].toArray().size(), 1);
  const QString doraMic = doraJoined[QStringLiteral("tracks")].toArray()[0].toString();
  EXPECT_TRUE(hearsTone(doraMic, kDoraTone)) << reportsOf(doraMic) << node.log().toStdString();
  const QString dora = doraJoined[QStringLiteral("sid")].toString();
  ASSERT_TRUE(test::waitUntil([&] { return !subscribed(trackSubscribed, dora, TrackKind::Audio).isEmpty(); }, 30000));
  EXPECT_TRUE(hears(speaker, kDoraTone, 0.3)) << "we hear the fourth participant in the third one's section";
  test::awaitSync(alice->setScreenShareEnabled(true));
  QString againSid;
  for (const auto& track : alice->localParticipant().tracks)
    if (track.source == TrackSource::ScreenShare) againSid = track.sid;
  ASSERT_FALSE(againSid.isEmpty());
  EXPECT_NE(againSid, shareSid);
  EXPECT_TRUE(seesMoving(againSid, 1)) << "the share again\n" << reportsOf(againSid) << node.log().toStdString();
  had << std::pair{doraMic, kDoraTone} << std::pair{againSid, -1};
  keepsAll("inactive sections taken again");

  node.leave();
  test::awaitSync(alice->disconnect());
  alice.reset();
  EXPECT_TRUE(test::callPipelinesGone());
  // A section taken over must hand its branch a stream it can play: media without its segment first is a
  // fault of ours even where the sound still comes through.
  EXPECT_TRUE(log.criticals().isEmpty()) << log.criticals().join(QLatin1Char('\n')).toStdString();
  const QStringList unframed = log.warnings().filter(QStringLiteral("data flow before"));
  EXPECT_TRUE(unframed.isEmpty()) << unframed.join(QLatin1Char('\n')).toStdString();
}

TEST_F(LiveKitRoomNodeTest, ReceivesTheNodeSdkThroughTurnOnRelayCandidatesOnly) {
  test::TurnServer turn;
  ASSERT_TRUE(turn.ok());
  test::NodeParticipant node(sfu.url(), nodeToken(), kNodeTone);
  ASSERT_FALSE(node.waitFor(QStringLiteral("joined")).isEmpty()) << node.log().toStdString();
  ASSERT_FALSE(node.waitFor(QStringLiteral("published"), [](const QJsonObject& e) {
    return e[QStringLiteral("kind")].toString() == QStringLiteral("video");
  }).isEmpty()) << node.log().toStdString();

  rtc::Configuration relayOnly = test::loopbackConfig();
  relayOnly.iceServers = {{{test::TurnServer::url()}, test::TurnServer::user(), test::TurnServer::password()}};
  relayOnly.iceTransportPolicy = rtc::IceTransportPolicy::Relay;
  auto room = std::make_unique<LiveKitRoom>(relayOnly);
  QSignalSpy trackSubscribed(room.get(), &MediaRoom::trackSubscribed);
  test::awaitSync(room->connect(sfu.url(), sfu.token(QString::fromLatin1(kRoom), QStringLiteral("alice"))));
  ASSERT_EQ(room->remoteParticipants().size(), 1);
  receivesNode(*room, trackSubscribed, room->remoteParticipants().first().sid);
  test::awaitSync(room->disconnect());
}

}  // namespace
}  // namespace tolvane

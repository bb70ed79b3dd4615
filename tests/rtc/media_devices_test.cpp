// Device lists, hot-plug and capture constraints against a private PulseAudio server.

#include "platform/rtc/media_devices.h"

#include <gtest/gtest.h>

#include <QProcess>

#include "rtc_harness.h"

using namespace tolvane;
using namespace tolvane::test;
using rtc::MediaDeviceInfo;
using rtc::MediaDevices;

namespace {

// Asks the process-wide MediaDevices object for lists, capture streams and outputs while each test
// runs its own server with the sinks spkA and spkB, whose monitors serve as inputs. listed() takes
// a new list on every call, and pactl() changes the server from another process, so hot-plug is
// seen as it would come from outside. The later tests follow a chosen device to the track that
// carries it; no sound is measured.
class Devices : public ::testing::Test {
 protected:
  void SetUp() override {
    pulse = std::make_unique<PulseServer>(QStringList{QStringLiteral("module-null-sink sink_name=spkA"),
                                                      QStringLiteral("module-null-sink sink_name=spkB")});
    ASSERT_TRUE(pulse->ok());
  }
  // Kind and id must both match, because a sink and its monitor are listed as separate devices of
  // different kinds.
  static bool listed(const QString& kind, const QString& id) {
    const auto list = MediaDevices::instance().enumerateDevices();
    return std::any_of(list.begin(), list.end(),
                       [&](const MediaDeviceInfo& d) { return d.kind == kind && d.deviceId == id; });
  }
  // Waits up to 5 s and returns the output without its final newline. For load-module that output
  // is the module's index, which unload-module takes as its argument.
  static QString pactl(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }
  std::unique_ptr<PulseServer> pulse;
};

TEST_F(Devices, ListFollowsAHeadsetPluggedInAndOut) {
  EXPECT_TRUE(listed(QStringLiteral("audiooutput"), QStringLiteral("spkA")));
  EXPECT_TRUE(listed(QStringLiteral("audiooutput"), QStringLiteral("spkB")));
  EXPECT_TRUE(listed(QStringLiteral("audioinput"), QStringLiteral("spkA.monitor")));
  EXPECT_FALSE(listed(QStringLiteral("audiooutput"), QStringLiteral("headset")));

  int changes = 0;
  // The handler refers to a local counter while MediaDevices outlives the test, so the connection
  // is kept and cut at the end.
  auto connection = QObject::connect(&MediaDevices::instance(), &MediaDevices::deviceChange, [&] { ++changes; });
  const QString module =
      pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=headset")});
  EXPECT_TRUE(waitUntil([&] { return changes > 0; }, 5000)) << "hot-plug is announced";
  // A sink comes with its monitor: the first notice may be the monitor's.
  EXPECT_TRUE(waitUntil([&] { return listed(QStringLiteral("audiooutput"), QStringLiteral("headset")); }, 5000));

  // Starts the count again, so the notices already counted for plugging in do not pass for the
  // unplugging.
  changes = 0;
  pactl({QStringLiteral("unload-module"), module});
  EXPECT_TRUE(waitUntil([&] { return changes > 0; }, 5000));
  EXPECT_TRUE(waitUntil([&] { return !listed(QStringLiteral("audiooutput"), QStringLiteral("headset")); }, 5000));
  QObject::disconnect(connection);
}

TEST_F(Devices, CaptureConstraintsPickTheDeviceOrFallBack) {
  struct Case {
    const char* name;
    QVariantMap constraints;
    QString device;
    bool echoCancellation;
  };
  const Case cases[] = {
      {"plain", {{"audio", true}, {"video", false}}, QString(), true},
      {"with video", {{"audio", true}, {"video", true}}, QString(), true},
      {"optional source id",
       {{"audio", QVariantMap{{"optional", QVariantList{QVariantMap{{"sourceId", "spkB.monitor"}}}}}}},
       QStringLiteral("spkB.monitor"),
       true},
      {"device id without processing",
       {{"audio", QVariantMap{{"deviceId", "spkA.monitor"}, {"echoCancellation", false}}}},
       QStringLiteral("spkA.monitor"),
       false},
      {"unplugged device falls back to the default", {{"audio", QVariantMap{{"deviceId", "gone"}}}}, QString(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const rtc::StreamPtr stream = runTask(MediaDevices::instance().getUserMedia(c.constraints));
    ASSERT_EQ(stream->audioTracks().size(), 1);
    // An empty id stands for the default device, which is also what an unknown id such as "gone"
    // ends up with.
    EXPECT_EQ(stream->audioTracks().first()->deviceId(), c.device);
    EXPECT_EQ(stream->audioTracks().first()->processing().echoCancellation, c.echoCancellation);
    // A case without a "video" key yields an invalid variant, which converts to false, so no video
    // track is expected.
    EXPECT_EQ(stream->videoTracks().size(), c.constraints.value(QStringLiteral("video")).toBool() ? 1 : 0);
  }
}

TEST_F(Devices, RequestsThatCannotBeMetFail) {
  // The first request has a width that is no number, the second asks for neither audio nor video.
  const QVariantMap cases[] = {{{"audio", true}, {"video", QVariantMap{{"width", "wide"}}}},
                               {{"audio", false}, {"video", false}}};
  for (const auto& c : cases) EXPECT_THROW(runTask(MediaDevices::instance().getUserMedia(c)), rtc::RtcError);
  EXPECT_THROW(MediaDevices::instance().selectAudioOutput(QStringLiteral("nowhere")), rtc::RtcError);
  // The renderer reports an unknown output by returning false, where selectAudioOutput() throws,
  // and it still accepts a valid one afterwards.
  rtc::RemoteAudioRenderer renderer;
  EXPECT_FALSE(renderer.setAudioOutput(QStringLiteral("nowhere")));
  EXPECT_TRUE(renderer.setAudioOutput(QStringLiteral("spkB")));
}

TEST_F(Devices, RendererPlaysItsStreamOnlyWhileItHoldsIt) {
  // The track is made by hand with no peer connection behind it; the test looks only at the output
  // the renderer sets on it.
  auto track = std::make_shared<rtc::MediaStreamTrack>(QStringLiteral("audio"), rtc::MediaStreamTrack::Origin::Remote);
  auto stream = std::make_shared<rtc::MediaStream>();
  stream->addTrack(track);
  {
    rtc::RemoteAudioRenderer renderer;
    ASSERT_TRUE(renderer.setAudioOutput(QStringLiteral("spkB")));
    renderer.setSrcObject(stream);
    // The output was chosen before the stream was set, so the renderer must remember it and apply
    // it now.
    EXPECT_EQ(track->output(), std::optional<QString>(QStringLiteral("spkB")));
    ASSERT_TRUE(renderer.setAudioOutput(QStringLiteral("spkA")));
    // With a stream already held, a new choice must reach its track at once.
    EXPECT_EQ(track->output(), std::optional<QString>(QStringLiteral("spkA")));
    renderer.setSrcObject(nullptr);
    EXPECT_FALSE(track->output());
    // Given the stream again so that the renderer's destructor has an output to clear.
    renderer.setSrcObject(stream);
  }
  EXPECT_FALSE(track->output()) << "a renderer that goes away stops playing";
}

}  // namespace

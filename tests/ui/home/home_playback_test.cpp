// A voicemail played for real: GStreamer fetches it over HTTPS from the backend double (trusting the test
// authority) and plays it into a PulseAudio null sink.
#include "ui/home/home_fixture.h"

#include "platform/media/gst_audio_player.h"
#include "support/pulse_server.h"

namespace tolvane::test {
namespace {

using namespace std::chrono_literals;

class HomePlaybackTest : public HomeFixture {
 protected:
  // The sink name must match the one handed to GstAudioPlayer below. As a member, the server is up
  // before SetUp and goes only after TearDown, so it outlives the player that the controller owns.
  PulseServer pulse{{QStringLiteral("module-null-sink sink_name=homeSpk")}};
};

TEST_F(HomePlaybackTest, VoicemailPlaysToTheEndAndCountsAsHeard) {
  ASSERT_TRUE(pulse.ok());
  startHome(std::make_unique<media::GstAudioPlayer>(backend.caPath(), QStringLiteral("homeSpk")));
  const VoicemailModel voicemail = home->sources().voicemails.value(0);
  // value(0) yields a default model when the list is empty, so this also catches a load that
  // brought no voicemail.
  ASSERT_EQ(voicemail.id, 62);
  QList<std::chrono::milliseconds> positions;
  // Watching starts before playback so that no early position is missed.
  watch(&home->player().voicemailPosition, home.get(), [&] { positions << home->player().voicemailPosition(); });

  home->player().playVoicemail(voicemail);
  EXPECT_TRUE(home->player().isVoicemailPreparing());
  ASSERT_TRUE(waitUntil([&] { return home->player().isVoicemailPlaying(); }, 10'000));
  EXPECT_FALSE(home->player().isVoicemailPreparing());
  ASSERT_TRUE(waitUntil([&] { return home->player().voicemailDuration() > 1000ms; }, 10'000));
  EXPECT_LT(home->player().voicemailDuration(), 2000ms);
  // The id is cleared when playback ends, but also when it fails; the positions past 300 ms and
  // the read mark below tell the two apart.
  ASSERT_TRUE(waitUntil([&] { return !home->player().playingVoicemailId().has_value(); }, 15'000));
  EXPECT_TRUE(std::any_of(positions.cbegin(), positions.cend(), [](auto p) { return p > 300ms; }))
      << "the position advanced while it played";
  EXPECT_TRUE(home->sources().voicemails.value(0).read);
  // The local read flag is checked first without waiting, while the request reaches the backend
  // later and must arrive exactly once.
  ASSERT_TRUE(waitUntil([&] { return backend.requestsTo(org7("/voicemail/62/mark-read")).size() == 1; }));
  ASSERT_TRUE(waitUntil([&] { return home->readMarksInFlight() == 0; })) << "the server's reply came back";
}

TEST_F(HomePlaybackTest, AnUnreachableAddressLeavesTheVoicemailUnread) {
  ASSERT_TRUE(pulse.ok());
  startHome(std::make_unique<media::GstAudioPlayer>(backend.caPath(), QStringLiteral("homeSpk")));
  VoicemailModel voicemail = home->sources().voicemails.value(0);
  // Only this copy changes. The id is still 62, so the checks below look at the same voicemail in
  // the controller's sources.
  voicemail.media[0].fileUrl = QStringLiteral("media-missing/vm.wav");  // 404 on the trusted origin
  home->player().playVoicemail(voicemail);
  EXPECT_TRUE(home->player().isVoicemailPreparing());
  ASSERT_TRUE(waitUntil([&] { return !home->player().playingVoicemailId().has_value(); }, 10'000));
  EXPECT_FALSE(home->player().isVoicemailPreparing());
  EXPECT_FALSE(home->sources().voicemails.value(0).read);
  EXPECT_TRUE(backend.requestsTo(org7("/voicemail/62/mark-read")).empty());
}

}  // namespace
}  // namespace tolvane::test

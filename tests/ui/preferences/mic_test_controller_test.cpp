// The microphone test and the device choice with a scripted recorder, a scripted host channel and the virtual
// clock: what a recording becomes on disk, the level meter, a call that starts, and starts and stops that
// overlap at every wait.

#include <gtest/gtest.h>

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <limits>

#include "cache/await_sync.h"
#include "mic_test_fixture.h"
#include "presentation/screens/preferences/mic_test_clip.h"

namespace tolvane::test {
namespace {

// Reads from a bare pointer with no bounds check, so the caller makes sure beforehand that four
// bytes lie at `at`.
quint32 le32(const QByteArray& b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint16 le16(const QByteArray& b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }

// One row of the length table: bytes sent by the recorder, whether a clip must result, its
// duration and the bytes of audio in the file. At 48000 samples a second, mono and two bytes a
// sample, 96 bytes make one millisecond.
struct ClipCase {
  qsizetype recorded;
  bool kept;
  qint64 ms;
  quint32 dataLength;
};

// The fixture is already a gtest Test, so only the parameter interface is added here;
// TestWithParam would bring in a second Test base.
class ClipLength : public MicTestController, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(ClipLength, SavesAnExactWaveOfTwoHundredMillisecondsOrMore) {
  const ClipCase c = GetParam();
  // Sends all the bytes as one block and stops as the user would. When it returns, 400 ms of
  // virtual time have passed and the file is expected to be finished.
  record(c.recorded);
  EXPECT_EQ(controller->hasClip(), c.kept);
  EXPECT_FALSE(controller->isRecording());
  const QString path = controller->clipPath();
  // A recording that is too short must leave neither a path nor a duration behind, and there is
  // then no file for the checks below to read.
  if (!c.kept) {
    EXPECT_TRUE(path.isEmpty());
    EXPECT_EQ(controller->clipDurationMs(), 0);
    return;
  }
  EXPECT_EQ(controller->clipDurationMs(), c.ms);
  EXPECT_EQ(controller->elapsedMs(), c.ms);
  EXPECT_TRUE(QFileInfo(path).fileName().startsWith("tolvane_mic_test_"));
  EXPECT_TRUE(path.endsWith(".wav"));
  // Nobody else may enter the folder the clip lies in.
  EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray wave = file.readAll();
  // Stops the test on a wrong size, because the reads below use fixed offsets into the 44 header
  // bytes.
  ASSERT_EQ(wave.size(), qsizetype(c.dataLength) + 44);
  EXPECT_EQ(wave.left(4), "RIFF");
  // The RIFF size leaves out its own first eight bytes: 44 - 8 = 36 header bytes plus the audio,
  // so 19200 bytes of audio give 19236.
  EXPECT_EQ(le32(wave, 4), c.dataLength + 36);
  EXPECT_EQ(wave.mid(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(wave, 16), 16u);
  EXPECT_EQ(le16(wave, 20), 1);
  EXPECT_EQ(le16(wave, 22), 1);
  EXPECT_EQ(le32(wave, 24), 48000u);
  // Bytes per second: 48000 samples times one channel times two bytes. The next field, 2, is the
  // size of one sample frame.
  EXPECT_EQ(le32(wave, 28), 96000u);
  EXPECT_EQ(le16(wave, 32), 2);
  EXPECT_EQ(le16(wave, 34), 16);
  EXPECT_EQ(wave.mid(36, 4), "data");
  EXPECT_EQ(le32(wave, 40), c.dataLength);
  // The fake recorder fills its blocks with 0x11, so header bytes that slip into the audio, or
  // audio that is lost, show up here.
  EXPECT_EQ(wave.mid(44), QByteArray(c.dataLength, '\x11'));
}

// The limit is 19200 / 96 = 200 ms. One byte less must give no clip. One byte more is half a
// sample, which has to be dropped so that the file holds 19200 bytes again. Zero covers a stop
// before any sound came.
INSTANTIATE_TEST_SUITE_P(Bytes, ClipLength,
                         ::testing::Values(ClipCase{19200, true, 200, 19200}, ClipCase{19199, false, 0, 0},
                                           ClipCase{19201, true, 200, 19200}, ClipCase{0, false, 0, 0}));

TEST(MicTestLevel, DecibelsMapOntoTheMeter) {
  const struct {
    double db;
    double level;
  } cases[] = {{-45, 0},   {-80, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {-22.5, 0.5},
               {0, 1},     {6, 1},   {-9, 0.8}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(mic_test::levelFromDb(c.db), c.level) << c.db;
}

TEST_F(MicTestController, MeterRisesAtOnceAndFallsByAtMostEightHundredthsPerSample) {
  [[maybe_unused]] auto starting = controller->startRecording();
  settleEvents();
  // Levels count only once the controller has asked the recorder for them, so the test goes no
  // further without that.
  ASSERT_TRUE(recorder->sampling);
  recorder->level(0);
  EXPECT_DOUBLE_EQ(controller->inputLevel(), 1.0);
  QList<double> seen;
  for (int i = 0; i < 4; ++i) {
    // Silence has the target level 0, yet the meter may only sink by 0.08 a sample: 0.92, 0.84,
    // 0.76 and, after the fourth, 0.68.
    recorder->level(-std::numeric_limits<double>::infinity());
    seen << controller->inputLevel();
  }
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(seen[i], 0.92 - 0.08 * i, 1e-9);
  // The target is now 0.5 and the meter stands at 0.68, so it passes 0.60 and 0.52. A third full
  // step would reach 0.44, below the target, so it must stop at 0.5.
  recorder->level(-22.5);
  EXPECT_DOUBLE_EQ(controller->inputLevel(), 0.6);
  recorder->level(-22.5);
  EXPECT_DOUBLE_EQ(controller->inputLevel(), 0.52);
  recorder->level(-22.5);
  EXPECT_DOUBLE_EQ(controller->inputLevel(), 0.5);
  // A louder sample is taken over in one step: (-3 + 45) / 45 = 42 / 45.
  recorder->level(-3);
  EXPECT_NEAR(controller->inputLevel(), 42.0 / 45.0, 1e-9);
}

TEST_F(MicTestController, ClockCountsWallTimeUntilAudioArrivesThenTheAudio) {
  [[maybe_unused]] auto starting = controller->startRecording();
  settleEvents();
  clock->advance(300);
  EXPECT_EQ(controller->elapsedMs(), 300);
  // 9600 bytes are 100 ms of sound. After a further 100 ms on the clock the reading must be those
  // 100 ms, not the 400 ms that have passed since the start.
  recorder->send(9600);
  clock->advance(100);
  EXPECT_EQ(controller->elapsedMs(), 100);
}

TEST_F(MicTestController, RecordingLeftRunningStopsAfterTwentySeconds) {
  [[maybe_unused]] auto starting = controller->startRecording();
  settleEvents();
  // Sound and clock advance together, 100 ms a round, to 20 seconds of each. Nothing here calls
  // stopMicTest, so the controller has to end the recording itself.
  for (int i = 0; i < 200; ++i) {
    recorder->send(9600);
    clock->advance(100);
  }
  pass(400);
  EXPECT_FALSE(controller->isRecording());
  EXPECT_FALSE(recorder->recording);
  EXPECT_TRUE(controller->hasClip());
  EXPECT_EQ(controller->clipDurationMs(), 20000);
}

TEST_F(MicTestController, ACallThatStartsEndsTheRecordingAtOnceAndKeepsTheClip) {
  [[maybe_unused]] auto starting = controller->startRecording();
  settleEvents();
  // 48000 bytes are 500 ms, long enough for the clip to be kept when the call cuts it off.
  recorder->send(48000);
  callStatus.set(CallStatus::Ringing);
  // The microphone is free before anything else runs.
  EXPECT_FALSE(recorder->recording);
  pass(400);
  EXPECT_FALSE(controller->isRecording());
  EXPECT_TRUE(controller->hasClip());
  EXPECT_EQ(controller->clipDurationMs(), 500);

  // The call is still ringing, so a new recording and the playback of the kept clip are both
  // refused, each with its own toast.
  [[maybe_unused]] auto again = controller->startRecording();
  [[maybe_unused]] auto play = controller->playRecording();
  settleEvents();
  EXPECT_FALSE(controller->isRecording());
  EXPECT_FALSE(controller->isPlaying());
  EXPECT_EQ(toasts->shown, QStringList({"info:Mic test is unavailable during a call",
                                        "info:Mic test is unavailable during a call"}));
}

TEST_F(MicTestController, AStopWhileTheRecorderStartsMakesTheStartGiveUp) {
  // Held at the permission query: nothing is opened at all.
  prepare = [](FakeRecorder& r) { r.holdPermission = Completion(); };
  // Not awaited, since it stays suspended at the held permission query until release(). `prepare`
  // runs inside the recorder factory, so it has to be set before this start.
  [[maybe_unused]] auto starting = controller->startRecording();
  settleEvents();
  EXPECT_TRUE(controller->isStarting());
  // The call comes while the query is still open. The start must count as given up without waiting
  // for the answer, and the late answer from release() must not open a stream.
  callStatus.set(CallStatus::Connecting);
  pass(400);
  EXPECT_FALSE(controller->isStarting());
  recorder->release();
  pass(400);
  EXPECT_TRUE(recorder->starts.isEmpty());
  EXPECT_FALSE(controller->isRecording());
  EXPECT_FALSE(controller->isStarting());
  EXPECT_TRUE(toasts->shown.isEmpty());
}

TEST_F(MicTestController, AStopWhileTheStreamOpensClosesIt) {
  prepare = [](FakeRecorder& r) { r.holdStart = Completion(); };
  [[maybe_unused]] auto starting = controller->startRecording();
  settleEvents();
  // The fake notes the settings before it waits, so one entry means the start is now held inside
  // startStream.
  ASSERT_EQ(recorder->starts.size(), 1);
  [[maybe_unused]] auto stopping = controller->stopMicTest();
  settleEvents();
  // Only now does the fake's stream open, after the stop was asked for. The stream must be closed
  // again, with a single stop() call.
  recorder->release();
  pass(400);
  EXPECT_FALSE(recorder->recording);
  EXPECT_EQ(recorder->stops, 1);
  EXPECT_FALSE(controller->isRecording());
  EXPECT_FALSE(controller->hasClip());
  EXPECT_FALSE(controller->isStarting());
}

TEST_F(MicTestController, AFailedStartShowsTheErrorAndDeletesThePreviousClip) {
  record(19200);
  const QString old = controller->clipPath();
  ASSERT_TRUE(QFile::exists(old));
  // This is set on the recorder made for the first recording, so the second start fails only if it
  // uses that same object.
  recorder->startFailure = QStringLiteral("device busy");
  [[maybe_unused]] auto starting = controller->startRecording();
  pass(400);
  EXPECT_FALSE(QFile::exists(old));
  EXPECT_FALSE(controller->hasClip());
  EXPECT_FALSE(controller->isStarting());
  EXPECT_EQ(toasts->shown, QStringList({"error:Couldn't record|Check that the microphone is connected and the app has "
                                        "permission."}));
}

TEST_F(MicTestController, RecordsFromTheChosenMicrophone) {
  awaitSync(devices->ensureInitialized());
  // The recorder lists the microphone under another id, and with other case and spacing, than the
  // "Desk Mic" of the device service. The id cannot link the two, and the start must still pick
  // "alsa:7".
  prepare = [](FakeRecorder& r) { r.inputs = {{"alsa:7", "  desk   MIC "}}; };
  record(19200);
  ASSERT_EQ(recorder->starts.size(), 1);
  const RecordSettings s = recorder->starts[0];
  ASSERT_TRUE(s.device);
  EXPECT_EQ(s.device->id, "alsa:7");
  EXPECT_EQ(s.sampleRate, 48000);
  EXPECT_EQ(s.channels, 1);
  EXPECT_FALSE(s.autoGain || s.echoCancel || s.noiseSuppress);
}

TEST_F(MicTestController, ChoosingAnotherMicrophoneDiscardsTheRecording) {
  [[maybe_unused]] auto starting = controller->startRecording();
  settleEvents();
  // A full second of sound, far over the 200 ms limit, so a missing clip can only mean that it was
  // discarded.
  recorder->send(96000);
  [[maybe_unused]] auto choosing = controller->selectMicrophone("micA");
  pass(400);
  EXPECT_FALSE(controller->isRecording());
  EXPECT_FALSE(controller->hasClip());
  EXPECT_TRUE(controller->clipPath().isEmpty());
  EXPECT_EQ(devices->selectedInputId(), "micA");
}

TEST_F(MicTestController, HostPlaybackTicksAndTheSafetyStopEndsAClipThatNeverReportsItsEnd) {
  awaitSync(devices->ensureInitialized());
  record(288000);
  ASSERT_EQ(controller->clipDurationMs(), 3000);
  [[maybe_unused]] auto playing = controller->playRecording();
  settleEvents();
  ASSERT_TRUE(controller->isPlaying());
  // The clip lasts 288000 / 96 = 3000 ms, and the host is never made to report its end here.
  clock->advance(1500);
  EXPECT_EQ(controller->playPositionMs(), 1500);
  qint64 most = 0;
  // These 29 steps bring the playback to 4400 ms. The position must stay at the clip's 3000 ms
  // while it still counts as playing; the step after the loop, at 4500 ms, ends it.
  for (int i = 0; i < 29; ++i) {
    clock->advance(100);
    settleEvents();
    if (controller->isPlaying()) most = std::max(most, controller->playPositionMs());
  }
  EXPECT_EQ(most, 3000);
  EXPECT_TRUE(controller->isPlaying()) << "stopped before the safety time";
  clock->advance(100);
  settleEvents();
  EXPECT_FALSE(controller->isPlaying());
  EXPECT_TRUE(controller->hasClip());
}

TEST_F(MicTestController, TheHostsEndOfAnOlderPlaybackIsIgnored) {
  awaitSync(devices->ensureInitialized());
  record(96000);
  [[maybe_unused]] auto first = controller->playRecording();
  settleEvents();
  // Copied now, because the second playback is expected to install a callback of its own. Calling
  // the copy later plays the part of a report that arrives late.
  const std::function<void()> olderEnd = devices->onClipFinished;
  [[maybe_unused]] auto stopping = controller->stopMicTest();
  pass(100);
  [[maybe_unused]] auto second = controller->playRecording();
  settleEvents();
  ASSERT_TRUE(controller->isPlaying());
  olderEnd();
  settleEvents();
  EXPECT_TRUE(controller->isPlaying());
  // The same report through the device service belongs to the current playback and does end it.
  devices->handleHostCall("playbackFinished");
  settleEvents();
  EXPECT_FALSE(controller->isPlaying());
}

TEST_F(MicTestController, ChoosingAnotherSpeakerPlaysTheClipAgainThere) {
  awaitSync(devices->ensureInitialized());
  record(96000);
  [[maybe_unused]] auto playing = controller->playRecording();
  settleEvents();
  [[maybe_unused]] auto choosing = controller->selectSpeaker("spkB");
  pass(50);
  ASSERT_TRUE(controller->isPlaying());
  QStringList speakers;
  // The host's methods and arguments are parallel lists, so one index gives a call and its device.
  // The clip must have gone to spkA first and then to spkB.
  for (int i = 0; i < host.methods.size(); ++i)
    if (host.methods[i] == "play") speakers << host.arguments[i].toMap().value("deviceId").toString();
  EXPECT_EQ(speakers, QStringList({"spkA", "spkB"}));
}

TEST_F(MicTestController, HostFailureFallsBackToTheFilePlayerOnlyForTheSystemDefault) {
  awaitSync(devices->ensureInitialized());
  record(96000);
  host.playFailure = QStringLiteral("no endpoint");
  [[maybe_unused]] auto playing = controller->playRecording();
  settleEvents();
  ASSERT_TRUE(player);
  EXPECT_EQ(player->played, QList<QUrl>{QUrl::fromLocalFile(controller->clipPath())});
  EXPECT_TRUE(controller->isPlaying());
  player->finish();
  pass(100);
  EXPECT_FALSE(controller->isPlaying());
  EXPECT_TRUE(toasts->shown.isEmpty());

  awaitSync(controller->selectSpeaker("spkB"));
  // Cleared so that a pointer found here afterwards can only come from the factory making another
  // file player. The host still fails, but with spkB chosen the user must get an error instead of
  // the clip on some other speaker.
  player = nullptr;
  [[maybe_unused]] auto again = controller->playRecording();
  pass(100);
  EXPECT_EQ(player, nullptr);
  EXPECT_FALSE(controller->isPlaying());
  EXPECT_FALSE(controller->isStarting());
  EXPECT_TRUE(controller->hasClip());
  EXPECT_EQ(toasts->shown, QStringList({"error:Couldn't play the recording|Check that a speaker is connected, then "
                                        "try again."}));
}

}  // namespace
}  // namespace tolvane::test

/*
 * Records a short microphone test clip and plays it back on the chosen speaker, with observable
 * fields carrying the state, level, position and length. Chunks gather in pcm_ from startRecording
 * until finishRecording writes them as the WAV file that playRecording later plays. Starting
 * either operation, or calling stopMicTest, raises opSeq_, so an older coroutine finds itself out
 * of date after a wait and backs out. Lifetime tokens do the same for a destroyed controller, and
 * must be checked after a wait before a member is read. A call that begins stops the test.
 */
#include "presentation/screens/preferences/settings_controller.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <stdexcept>

#include "core/config/app_config.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "core/utils/toast_presenter.h"
#include "platform/media/gst_audio_player.h"
#include "presentation/screens/preferences/mic_test_clip.h"
#include "services/sip/audio_device_service.h"
#include "services/sip/sip_service.h"

namespace tolvane {
namespace {

constexpr qint64 kLevelIntervalMs = 50;
constexpr qint64 kTickMs = 100;
constexpr qint64 kStreamEndWaitMs = 2000;
constexpr qint64 kSettleMs = 300;

qint64 nowMs() { return Clock::current().now().toMSecsSinceEpoch(); }

}  // namespace

SettingsController::SettingsController(Parts parts)
    : devices_(parts.devices),
      callStatus_(parts.callStatus),
      makeRecorder_(std::move(parts.makeRecorder)),
      makePlayer_(std::move(parts.makePlayer)) {
  // Acts on the busy states only, so the end of a call restarts nothing. The task can be dropped:
  // a QCoro coroutine keeps running after its Task object is gone.
  watch(&callStatus_, this, [this] {
    if (isCallBusy()) [[maybe_unused]] auto stopping = stopMicTest();
  });
  [[maybe_unused]] auto starting = devices_.ensureInitialized();
}

SettingsController::SettingsController()
    : SettingsController(Parts{AudioDeviceService::instance(), SipService::instance().callStatus,
                               [] { return std::make_unique<PulseMicRecorder>(); },
                               [] { return std::make_unique<media::GstAudioPlayer>(); }}) {}

SettingsController::~SettingsController() {
  // Every wait of a running operation ends now and finds the controller gone; a playing clip and an open
  // stream stop with it. A Lifetime rather than a QPointer: what ends with the clip, the recorder and the
  // player below must already see the controller gone, and a QPointer is cleared only after the members are.
  lifetime_.end();
  maxTimer_.stop();
  clockTimer_.stop();
  safetyTimer_.stop();
  // Signals are cut before the recorder and the player go, so nothing they emit while being
  // destroyed reaches a handler.
  unsubscribe();
  if (isPlaying()) [[maybe_unused]] auto stopping = devices_.stopClip();
  devices_.onClipFinished = nullptr;
  recorder_.reset();
  player_.reset();
  if (streamDone_) streamDone_->complete();
  playback_.complete();
  for (const Completion& p : pauses_) p.complete();
}

bool SettingsController::isCallBusy() const {
  const CallStatus s = callStatus_.value();
  return s == CallStatus::Connecting || s == CallStatus::Ringing || s == CallStatus::Established;
}

// A wait that the destructor can cut short, because pauses_ shares the completion with the timer
// and the caller. Finished ones are swept out first, so the list does not grow with use.
Completion SettingsController::pause(qint64 ms) {
  std::erase_if(pauses_, [](const Completion& p) { return p.isCompleted(); });
  const Completion done;
  pauses_.push_back(done);
  singleShot(ms, this, [done] { done.complete(); });
  return done;
}

void SettingsController::showFailure(const char* titleKey, const char* messageKey) const {
  ToastPresenter::current().error(translate(QString::fromLatin1(titleKey)), translate(QString::fromLatin1(messageKey)));
}

// A recording in progress is discarded, not kept as a clip, before the microphone changes.
QCoro::Task<> SettingsController::selectMicrophone(QString deviceId) {
  const Lifetime::Token alive = lifetime_.token();
  if (isRecording()) co_await finishRecording(false);
  if (!alive) co_return;
  co_await devices_.selectInput(deviceId);
}

// wasPlaying is noted first because stopPlayback clears isPlaying. The clip starts again from the
// beginning on the new speaker, unless it is gone or a call has begun in the meantime.
QCoro::Task<> SettingsController::selectSpeaker(QString deviceId) {
  const Lifetime::Token alive = lifetime_.token();
  const bool wasPlaying = isPlaying();
  if (wasPlaying) co_await stopPlayback();
  if (!alive) co_return;
  co_await devices_.selectOutput(deviceId);
  if (!alive) co_return;
  if (wasPlaying && hasClip() && !isCallBusy()) co_await playRecording();
}

QCoro::Task<> SettingsController::refreshAudioDevices() { return devices_.refreshDevices(false); }

// After a wait, a start that has been overtaken returns without resetting isStarting, because the
// flag then belongs to the newer operation. An exception is only noted in the handler and dealt
// with below it, since co_await is not allowed inside a catch block.
QCoro::Task<> SettingsController::startRecording() {
  if (isRecording() || isStarting()) co_return;
  if (isCallBusy()) {
    ToastPresenter::current().info(translate(QStringLiteral("micTestUnavailableDuringCall")));
    co_return;
  }
  const Lifetime::Token alive = lifetime_.token();
  if (isPlaying()) co_await stopPlayback();
  if (!alive) co_return;
  const int seq = ++opSeq_;
  isStarting.set(true);
  const auto stale = [&] { return !alive || !isCurrent(seq); };
  std::optional<QString> failure;
  try {
    if (!recorder_) recorder_ = makeRecorder_();
    const bool allowed = co_await recorder_->hasPermission();
    if (stale()) co_return;
    if (!allowed) {
      showFailure("micTestFailed", "micTestFailedMessage");
      isStarting.set(false);
      co_return;
    }
    const std::optional<RecorderDevice> device = co_await recordingDevice();
    if (stale()) co_return;
    // Must come before the new path is stored, because it empties clipPath_ and removes the file
    // found there.
    deleteClip();
    pcm_.clear();
    clipPath_ = newClipPath();
    RecordSettings settings;
    settings.device = device;
    co_await recorder_->startStream(settings);
    if (stale()) {
      // Nobody else stops this stream: isRecording is not set yet, so a stopMicTest that ran
      // during the wait has skipped finishRecording.
      if (alive && recorder_) co_await recorder_->stop();
      co_return;
    }
    subscribe();
    isRecording.set(true);
    hasClip.set(false);
    clipDurationMs.set(0);
    playPositionMs.set(0);
    elapsedMs.set(0);
    inputLevel.set(0.0);
    startRecordClock();
    amplitudeSub_ = connect(recorder_.get(), &MicRecorder::amplitude, this, [this](double db) {
      if (isRecording()) inputLevel.set(mic_test::pushLevel(inputLevel(), mic_test::levelFromDb(db)));
    });
    recorder_->startAmplitude(kLevelIntervalMs);
    maxTimer_.start(kMaxRecordingMs, [this] {
      if (isRecording()) [[maybe_unused]] auto finishing = finishRecording(true);
    });
    const QString label = device && !device->label.isEmpty() ? device->label : devices_.selectedInputLabel();
    logInfo(QStringLiteral("[MicTest] recording ") + label);
  } catch (const std::exception& e) {
    failure = describeException(e);
  }
  if (failure) {
    if (!alive) co_return;
    logError(QStringLiteral("[MicTest] record failed"), {.error = failure});
    co_await finishRecording(false);
    if (!alive) co_return;
    if (isCurrent(seq)) showFailure("micTestFailed", "micTestFailedMessage");
  }
  if (alive && isCurrent(seq)) isStarting.set(false);
}

// Looks for the chosen microphone in the recorder's own list, by id first and then by normalised
// label. With no match the chosen id is used as it is, labelled with the id when the label is
// blank; without an id the result is null and the device stays unset. recorder_ must exist, which
// startRecording sees to before the call.
QCoro::Task<std::optional<RecorderDevice>> SettingsController::recordingDevice() {
  const std::optional<AudioDevice> chosen = devices_.effectiveInput();
  const QString id = chosen ? chosen->deviceId : QString();
  const QString label = chosen ? chosen->label.trimmed() : QString();
  const QString normalized = mic_test::normalizeLabel(label);
  if (id.isEmpty() && normalized.isEmpty()) co_return std::nullopt;
  const QList<RecorderDevice> listed = co_await recorder_->listInputDevices();
  if (!id.isEmpty())
    for (const RecorderDevice& d : listed)
      if (d.id == id) co_return d;
  if (!normalized.isEmpty())
    for (const RecorderDevice& d : listed)
      if (mic_test::normalizeLabel(d.label) == normalized) co_return d;
  if (!id.isEmpty()) co_return RecorderDevice{id, label.isEmpty() ? id : label};
  co_return std::nullopt;
}

// One temporary folder is made on first use and kept for later clips. The file name is the clock
// in milliseconds times 1000: 5000 ms gives tolvane_mic_test_5000000.wav. Throws when no folder
// can be made, which startRecording reports as a failure.
QString SettingsController::newClipPath() {
  if (!folder_ || !folder_->isValid())
    folder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tolvane_mic_test-XXXXXX"));
  if (!folder_->isValid()) throw std::runtime_error("no private folder for the clip");
  const qint64 micros = Clock::current().now().toMSecsSinceEpoch() * 1000;
  return folder_->filePath(QStringLiteral("tolvane_mic_test_%1.wav").arg(micros));
}

// Old connections go first, or a chunk would be added to pcm_ twice. The handlers hold their own
// copy of the completion, so a late signal ends only the wait of its own recording.
void SettingsController::subscribe() {
  unsubscribe();
  const Completion done;
  streamDone_ = done;
  streamSubs_ << connect(recorder_.get(), &MicRecorder::chunk, this, [this](const QByteArray& bytes) {
    if (!bytes.isEmpty()) pcm_.append(bytes);
  });
  streamSubs_ << connect(recorder_.get(), &MicRecorder::streamDone, this, [done] { done.complete(); });
  streamSubs_ << connect(recorder_.get(), &MicRecorder::streamError, this, [done](const QString& error) {
    if (done.complete()) logWarning(QStringLiteral("[MicTest] stream failed"), {.error = error});
  });
}

// std::exchange empties the lists as it hands them over, so a repeated call finds nothing left to
// disconnect there.
void SettingsController::unsubscribe() {
  for (const QMetaObject::Connection& c : std::exchange(streamSubs_, {})) disconnect(c);
  disconnect(amplitudeSub_);
  for (const QMetaObject::Connection& c : std::exchange(playerSubs_, {})) disconnect(c);
}

void SettingsController::startRecordClock() {
  clockTimer_.stop();
  startedAtMs_ = nowMs();
  elapsedMs.set(0);
  clockTimer_.start(
      kTickMs,
      [this] {
        if (!isRecording()) return;
        // Shows the length of the audio received; until that is above zero it falls back on the
        // time since the start.
        const qint64 recorded = mic_test::clipMs(pcm_.size());
        elapsedMs.set(recorded > 0 ? recorded : nowMs() - startedAtMs_);
      },
      true);
}

// Stops the recorder, waits for its last chunks, then writes or discards the clip. isFinishing_
// stays up until the closing pause has passed, and a second caller meanwhile returns at once
// instead of waiting. A failed stop is only logged, so audio already received can still be kept.
QCoro::Task<> SettingsController::finishRecording(bool keep) {
  if (isFinishing_) co_return;
  isFinishing_ = true;
  const Lifetime::Token alive = lifetime_.token();
  maxTimer_.stop();
  clockTimer_.stop();
  disconnect(amplitudeSub_);
  if (recorder_) recorder_->stopAmplitude();
  const bool wasRecording = isRecording();
  if (recorder_ && recorder_->isRecording()) {
    std::optional<QString> failure;
    try {
      co_await recorder_->stop();
    } catch (const std::exception& e) {
      failure = describeException(e);
    }
    if (!alive) co_return;
    if (failure) logError(QStringLiteral("[MicTest] stop record failed: ") + *failure);
  }
  // Chunks may still arrive after stop returns, so the connections stay until the stream reports
  // its end. The timer completes the same completion after 2000 ms, so a recorder that never
  // reports cannot hold this up for ever.
  if (streamDone_ && !streamDone_->isCompleted()) {
    const Completion done = *streamDone_;
    ClockTimer limit;
    limit.start(kStreamEndWaitMs, [done] { done.complete(); });
    co_await done;
    if (!alive) co_return;
  }
  for (const QMetaObject::Connection& c : std::exchange(streamSubs_, {})) disconnect(c);
  streamDone_.reset();
  const QByteArray bytes = std::exchange(pcm_, {});
  const qint64 ms = mic_test::clipMs(bytes.size());
  if (keep && !clipPath_.isEmpty() && ms >= mic_test::kMinClipMs) {
    // Created here and nowhere else: a file already at the path is never written through.
    QFile file(clipPath_);
    const QByteArray wave = mic_test::waveFile(bytes);
    const bool created = file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    if (created && file.write(wave) == wave.size() && file.flush()) {
      file.close();
      clipDurationMs.set(ms);
      elapsedMs.set(ms);
      hasClip.set(true);
      logInfo(QStringLiteral("[MicTest] saved %1ms (%2 bytes)").arg(ms).arg(bytes.size()));
    } else {
      logError(QStringLiteral("[MicTest] wav write failed: ") + file.errorString());
      // Removed only if this call created it. The path is cleared before deleteClip runs, so a
      // file that was already there is left alone.
      if (created) file.remove();
      clipPath_.clear();
      deleteClip();
    }
  } else {
    deleteClip();
  }
  isRecording.set(false);
  inputLevel.set(0.0);
  if (wasRecording) {
    co_await pause(kSettleMs);
    if (!alive) co_return;
  }
  isFinishing_ = false;
}

void SettingsController::deleteClip() {
  const QString path = std::exchange(clipPath_, {});
  hasClip.set(false);
  clipDurationMs.set(0);
  elapsedMs.set(0);
  playPositionMs.set(0);
  if (!path.isEmpty() && QFile::exists(path)) QFile::remove(path);
}

// A stored path is not enough: the file must still exist, or nothing plays. A failure is cleaned
// up first and shown only if no newer operation has taken over.
QCoro::Task<> SettingsController::playRecording() {
  if (isPlaying() || isRecording() || isStarting()) co_return;
  if (isCallBusy()) {
    ToastPresenter::current().info(translate(QStringLiteral("micTestUnavailableDuringCall")));
    co_return;
  }
  if (clipPath_.isEmpty() || !QFile::exists(clipPath_)) co_return;
  const Lifetime::Token alive = lifetime_.token();
  const int seq = ++opSeq_;
  isStarting.set(true);
  std::optional<QString> failure;
  try {
    co_await playOnSelectedSpeaker(clipPath_, seq);
  } catch (const std::exception& e) {
    failure = describeException(e);
  }
  if (!alive) co_return;
  if (failure) {
    logError(QStringLiteral("[MicTest] playback failed"), {.error = failure});
    co_await stopPlayback();
    if (!alive) co_return;
    if (isCurrent(seq)) showFailure("micTestPlaybackFailed", "micTestPlaybackFailedMessage");
  }
  if (isCurrent(seq)) isStarting.set(false);
}

void SettingsController::startSafetyTimer() {
  // Ends playback when no end signal comes: a 4000 ms clip is stopped after 5500 ms, one of
  // unknown length after 30 seconds.
  const qint64 length = clipDurationMs() > 0 ? clipDurationMs() + 1500 : 30'000;
  safetyTimer_.start(length, [this] {
    if (isPlaying()) [[maybe_unused]] auto stopping = stopPlayback();
  });
}

QCoro::Task<> SettingsController::playOnSelectedSpeaker(QString path, int seq) {
  const Lifetime::Token alive = lifetime_.token();
  playback_ = Completion();
  playbackError_.reset();
  // Set before the play request, so that a clip ending before the wait below begins still
  // completes playback_.
  devices_.onClipFinished = [this, alive, seq] {
    if (!alive || !isCurrent(seq)) return;
    playPositionMs.set(clipDurationMs());
    completePlayback();
  };
  const bool accepted = co_await devices_.tryPlayOnSelectedOutput(path);
  if (!alive) co_return;
  if (!isCurrent(seq)) {
    devices_.onClipFinished = nullptr;
    co_await devices_.stopClip();
    co_return;
  }
  if (!accepted) {
    devices_.onClipFinished = nullptr;
    // A speaker chosen by id that refuses the clip is an error, so the test does not sound from
    // another device unnoticed. Only with no speaker chosen does the file player take over.
    if (!devices_.selectedOutputId().isEmpty()) throw std::runtime_error("selected speaker playback failed");
    co_await playWithFilePlayer(path, seq);
    co_return;
  }
  isPlaying.set(true);
  isStarting.set(false);
  startedAtMs_ = nowMs();
  clockTimer_.start(
      kTickMs,
      [this, seq] {
        if (!isPlaying() || !isCurrent(seq)) return;
        const qint64 at = nowMs() - startedAtMs_;
        // Held at the clip's length: 3040 ms into a 3000 ms clip it reads 3000. With an unknown
        // length the time passes through as it is.
        playPositionMs.set(clipDurationMs() > 0 ? std::min(at, clipDurationMs()) : at);
      },
      true);
  startSafetyTimer();
  const Completion done = playback_;
  co_await done;
  if (!alive) co_return;
  if (isCurrent(seq)) co_await stopPlayback();
}

QCoro::Task<> SettingsController::playWithFilePlayer(QString path, int seq) {
  const Lifetime::Token alive = lifetime_.token();
  player_ = makePlayer_();
  playback_ = Completion();
  playbackError_.reset();
  media::AudioPlayer* player = player_.get();
  playerSubs_ << connect(player, &media::AudioPlayer::stateChanged, this, [this](media::PlayerState state) {
    if (state != media::PlayerState::completed) return;
    playPositionMs.set(clipDurationMs());
    completePlayback();
  });
  playerSubs_ << connect(player, &media::AudioPlayer::failed, this, [this](const QString& reason) {
    // Keeps a reason only while playback is open, so an error after the normal end does not turn
    // it into a failure.
    if (!playback_.isCompleted()) playbackError_ = reason;
    completePlayback();
  });
  playerSubs_ << connect(player, &media::AudioPlayer::positionChanged, this, [this](std::chrono::milliseconds at) {
    if (!isPlaying()) return;
    playPositionMs.set(clipDurationMs() > 0 ? std::min<qint64>(at.count(), clipDurationMs()) : at.count());
  });
  const Completion done = playback_;
  player->play(QUrl::fromLocalFile(path));
  if (!isCurrent(seq)) co_return;
  isPlaying.set(true);
  isStarting.set(false);
  startSafetyTimer();
  co_await done;
  if (!alive) co_return;
  // Copied before stopPlayback and thrown after it, so the clean-up is done by the time
  // playRecording handles the failure.
  const std::optional<QString> failure = playbackError_;
  if (isCurrent(seq)) co_await stopPlayback();
  if (failure) throw std::runtime_error(failure->toStdString());
}

void SettingsController::completePlayback() { playback_.complete(); }

QCoro::Task<> SettingsController::stopPlayback() {
  const Lifetime::Token alive = lifetime_.token();
  safetyTimer_.stop();
  clockTimer_.stop();
  isPlaying.set(false);
  playPositionMs.set(0);
  devices_.onClipFinished = nullptr;
  co_await devices_.stopClip();
  if (!alive) co_return;
  completePlayback();
  for (const QMetaObject::Connection& c : std::exchange(playerSubs_, {})) disconnect(c);
  // Moved out of the member first, so player_ is already empty while stop runs; the player is
  // destroyed when this statement ends.
  if (std::unique_ptr<media::AudioPlayer> player = std::move(player_)) player->stop();
  if (!isCallBusy()) {
    // Forgotten first so that the preferred output is applied afresh; during a call the output is
    // left as it is.
    devices_.forgetAppliedOutput();
    co_await devices_.applyPreferredOutput();
  }
}

// Raising opSeq_ first makes a start still in its waits give up. A running recording is kept as a
// clip, and isStarting is cleared here because the overtaken operation returns without doing so.
QCoro::Task<> SettingsController::stopMicTest() {
  const Lifetime::Token alive = lifetime_.token();
  ++opSeq_;
  maxTimer_.stop();
  if (isRecording()) co_await finishRecording(true);
  if (!alive) co_return;
  co_await stopPlayback();
  if (!alive) co_return;
  isStarting.set(false);
}

}  // namespace tolvane

#pragma once

// The audio settings' controller: hands the choice of microphone and speaker to the audio device service
// and runs the microphone test (up to 20 s recorded from the chosen microphone, saved as a WAVE clip and
// played back on the chosen speaker). The test is refused while a call rings, connects or runs, and a call
// that starts ends it at once, so the test never holds the microphone during a call.
//
// Starts and stops may overlap at every wait: each start or stop takes the next operation number, and a start
// that resumes under an older one gives up.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "core/async.h"
#include "core/observable.h"
#include "platform/media/audio_player.h"
#include "services/sip/call_enums.h"
#include "services/sip/mic_recorder.h"

namespace tolvane {

class AudioDeviceService;

class SettingsController : public QObject {
  Q_OBJECT
 public:
  struct Parts {
    AudioDeviceService& devices;
    const Observable<CallStatus>& callStatus;
    std::function<std::unique_ptr<MicRecorder>()> makeRecorder;
    std::function<std::unique_ptr<media::AudioPlayer>()> makePlayer;
  };
  explicit SettingsController(Parts parts);
  // The process's device service and call status, the PulseAudio recorder and a GStreamer file player.
  SettingsController();
  ~SettingsController() override;

  static constexpr qint64 kMaxRecordingMs = 20'000;

  Observable<bool> isRecording{false};
  Observable<bool> isPlaying{false};
  Observable<bool> hasClip{false};
  Observable<bool> isStarting{false};
  Observable<double> inputLevel{0.0};
  Observable<qint64> elapsedMs{0};
  Observable<qint64> playPositionMs{0};
  Observable<qint64> clipDurationMs{0};

  AudioDeviceService& devices() const { return devices_; }
  bool isCallBusy() const;
  const Observable<CallStatus>& callStatus() const { return callStatus_; }
  // The clip of the current or last test; empty when there is none.
  QString clipPath() const { return clipPath_; }

  QCoro::Task<> selectMicrophone(QString deviceId);
  QCoro::Task<> selectSpeaker(QString deviceId);
  QCoro::Task<> refreshAudioDevices();
  QCoro::Task<> startRecording();
  QCoro::Task<> stopMicTest();
  QCoro::Task<> playRecording();

 private:
  bool isCurrent(int seq) const { return seq == opSeq_; }
  QCoro::Task<std::optional<RecorderDevice>> recordingDevice();
  QString newClipPath();
  void subscribe();
  void unsubscribe();
  void startRecordClock();
  void startSafetyTimer();
  QCoro::Task<> finishRecording(bool keep);
  void deleteClip();
  QCoro::Task<> playOnSelectedSpeaker(QString path, int seq);
  QCoro::Task<> playWithFilePlayer(QString path, int seq);
  QCoro::Task<> stopPlayback();
  void completePlayback();
  void showFailure(const char* titleKey, const char* messageKey) const;
  // A pause on the clock that the controller's end cuts short.
  Completion pause(qint64 ms);

  AudioDeviceService& devices_;
  const Observable<CallStatus>& callStatus_;
  std::function<std::unique_ptr<MicRecorder>()> makeRecorder_;
  std::function<std::unique_ptr<media::AudioPlayer>()> makePlayer_;
  std::unique_ptr<MicRecorder> recorder_;
  std::unique_ptr<media::AudioPlayer> player_;
  // The clips live in a folder only this user can enter, removed with the controller.
  std::unique_ptr<QTemporaryDir> folder_;
  QString clipPath_;
  QByteArray pcm_;
  int opSeq_ = 0;
  bool isFinishing_ = false;
  qint64 startedAtMs_ = 0;
  ClockTimer maxTimer_;
  ClockTimer clockTimer_;
  ClockTimer safetyTimer_;
  std::optional<Completion> streamDone_;
  Completion playback_;
  std::optional<QString> playbackError_;
  QList<QMetaObject::Connection> streamSubs_;
  QMetaObject::Connection amplitudeSub_;
  QList<QMetaObject::Connection> playerSubs_;
  std::vector<Completion> pauses_;
  Lifetime lifetime_;
};

}  // namespace tolvane

#pragma once

// The one place that knows which microphones and speakers exist, which of them the user chose, and how that
// choice reaches the media engine. It merges the host's endpoint list (channel
// "com.tolvane.app/audio_devices") with the media engine's devices, publishes one list per kind, keeps the
// choice in the key-value store and carries it over when device ids change, applies it to the engine, builds
// the capture constraints of every call and plays recorded clips on the chosen speaker through the host.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/async.h"
#include "core/clock.h"
#include "core/observable.h"
#include "services/sip/audio_device_engine.h"
#include "services/sip/audio_device_lists.h"

namespace tolvane {

class AudioDeviceService : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kInputKey = "audio_input_device_id";
  static constexpr const char* kOutputKey = "audio_output_device_id";

  // The host's answer: a failure text, or the value of a success.
  using HostReply = std::function<void(std::optional<QString> failure, QVariant value)>;
  using HostCall = std::function<void(const QString& method, const QVariant& arguments, HostReply reply)>;

  // The media layer's devices; no host until `setHostCall`.
  AudioDeviceService();
  AudioDeviceService(std::unique_ptr<AudioDeviceEngine> engine, HostCall host);
  ~AudioDeviceService() override;

  static AudioDeviceService& instance();
  void setHostCall(HostCall host) { host_ = std::move(host); }
  // The host's calls into the application: "devicesChanged", "playbackFinished"; others are ignored.
  void handleHostCall(const QString& method);

  ObservableList<AudioDevice> inputDevices;
  ObservableList<AudioDevice> outputDevices;
  Observable<QString> selectedInputId;  // empty: follow the system default
  Observable<QString> selectedOutputId;
  Observable<bool> isRefreshing{false};
  // Runs once when the host reports that the current clip ended.
  std::function<void()> onClipFinished;

  QCoro::Task<> ensureInitialized();
  QCoro::Task<> refreshDevices(bool applySelection = false);
  QCoro::Task<> applyPreferredDevices();
  QCoro::Task<> applyPreferredInput();
  QCoro::Task<> applyPreferredOutput();
  // Makes the next `applyPreferredOutput` select the chosen speaker again (a clip played elsewhere).
  void forgetAppliedOutput() { output_.applied.reset(); }
  QCoro::Task<> selectInput(QString deviceId);
  QCoro::Task<> selectOutput(QString deviceId);

  std::optional<AudioDevice> effectiveInput() const;
  std::optional<AudioDevice> effectiveOutput() const;
  QString effectiveInputId() const;
  QString effectiveOutputId() const;
  QVariantMap buildMediaConstraints() const;

  QString displayName(const AudioDevice& device) const;
  QString selectedInputLabel();
  QString selectedOutputLabel();
  QString defaultInputCaption() const;
  QString defaultOutputCaption() const;

  QCoro::Task<bool> tryPlayOnSelectedOutput(QString path);
  QCoro::Task<> stopClip();

 private:
  // A pause on the clock that the service's end cuts short (see the destructor).
  struct Pause {
    AudioDeviceService* service;
    qint64 ms;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume() const noexcept {}
  };
  Pause pause(qint64 ms) { return Pause{this, ms}; }
  // One direction: the microphone or the speaker.
  struct Side {
    QString kind;
    QString storeKey;
    const char* name;  // "mic" / "speaker" in log lines
    const char* flow;  // "input" / "output" in log lines
    ObservableList<AudioDevice>* devices;
    Observable<QString>* selected;
    std::optional<QString> applied;
    std::optional<QString> lastDefault;
    QString cachedLabel;
  };
  struct HostAnswer {
    std::optional<QString> failure;
    QVariant value;
  };

  QCoro::Task<HostAnswer> callHost(QString method, QVariant arguments);
  QCoro::Task<> refreshOnce(bool applySelection);
  QCoro::Task<> ensureDeviceLabels();
  QCoro::Task<QList<OsAudioDevice>> nativeDevices();
  void publish(const QList<OsAudioDevice>& host, const QList<AudioDevice>& webRtc);
  void saveSelection(Side& side, const QString& value);
  void noteDefaultChange(Side& side);
  void selectWebRtc(Side& side);
  QStringList candidates(const Side& side) const;
  std::optional<AudioDevice> deviceFor(const Side& side) const;
  QString activeId(const Side& side) const;
  QString selectedLabel(Side& side);
  QString defaultCaption(const Side& side) const;
  QString describe(const QList<AudioDevice>& devices) const;
  QCoro::Task<> select(Side& side, QString deviceId);

  std::unique_ptr<AudioDeviceEngine> engine_;
  HostCall host_;
  Side input_;
  Side output_;
  bool started_ = false;
  bool probed_ = false;
  bool running_ = false;
  bool pending_ = false;
  bool pendingSelection_ = false;
  QHash<QString, QString> webRtcIds_;
  QHash<QString, QString> halIds_;
  QHash<QString, QString> manufacturers_;
  ClockTimer debounce_;
  // Checked after every wait in place of the object itself: the destructor wakes paused listings, and those
  // must see the service as gone while it is still being destroyed.
  Lifetime lifetime_;
  std::vector<std::coroutine_handle<>> paused_;
};

}  // namespace tolvane

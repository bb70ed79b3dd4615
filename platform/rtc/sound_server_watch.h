#pragma once

// The sound server's own word on its defaults: which microphone and speaker are the system's defaults now,
// and a notice when either changes. GStreamer's device monitor tells of devices coming and going but keeps
// the default flag each device had when it appeared, so a new default would go unseen until the program
// starts again.
//
// Talks to PulseAudio (or PipeWire's PulseAudio service) on a thread of its own; every notice reaches the Qt
// thread queued. Without a sound server, or once it has gone, it knows no defaults and the device list keeps
// the monitor's flags.

#include <QObject>
#include <QString>

#include <mutex>
#include <optional>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;

namespace tolvane::rtc {

class SoundServerWatch : public QObject {
  Q_OBJECT
 public:
  explicit SoundServerWatch(QObject* parent = nullptr);
  ~SoundServerWatch() override;

  // Connects once; later calls do nothing. The answer comes later, as `changed`.
  void start();

  // The default source's and sink's names (what the media elements take as "device"); none until the
  // sound server has said.
  std::optional<QString> defaultSource() const;
  std::optional<QString> defaultSink() const;

 Q_SIGNALS:
  // The defaults are known for the first time, or one of them changed.
  void changed();

 private:
  struct Callbacks;  // libpulse's callbacks, on its thread
  void askServerInfo();
  void takeDefaults(const char* source, const char* sink);
  void forgetDefaults();
  void announce();

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  // The last request for the server's information: held until the next one or the end, so that a request
  // still open when the server goes is ours to release.
  pa_operation* info_ = nullptr;
  mutable std::mutex mutex_;
  std::optional<QString> source_;
  std::optional<QString> sink_;
};

}  // namespace tolvane::rtc

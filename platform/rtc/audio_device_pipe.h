#pragma once

// The device end of a call's audio: a small pipeline of its own that captures from a PulseAudio source
// or plays to a sink, bridged to the call pipeline by buffers. PulseAudio elements added to a pipeline
// that is already playing do not start reliably, and a device change must not disturb the call, so
// devices never join the call pipeline; these pipelines start and stop whole.

#include <QString>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/rtc/capture_pacer.h"

typedef struct _GstElement GstElement;
typedef struct _GstBuffer GstBuffer;
typedef struct _GstSample GstSample;
typedef struct _GstPadProbeInfo GstPadProbeInfo;

namespace tolvane::rtc {

// Raw audio between the device pipelines and the call pipeline.
inline constexpr const char* kCallAudioCaps = "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved";

class AudioDevicePipe {
 public:
  // Capture from `device` (empty: the default source); `onBuffer` runs on the capture thread.
  static std::unique_ptr<AudioDevicePipe> capture(const QString& device, std::function<void(GstBuffer*)> onBuffer);
  // Play to `device` (empty: the default sink) whatever is pushed.
  static std::unique_ptr<AudioDevicePipe> playback(const QString& device);
  ~AudioDevicePipe();
  // How many device pipelines exist in the process.
  static int liveCount();

  void push(GstBuffer* buffer);  // playback only; takes no ownership
  bool running() const { return running_; }

 private:
  AudioDevicePipe() = default;
  // Gives a captured block its due time; false drops it.
  bool pace(GstPadProbeInfo* info);
  GstElement* pipeline_ = nullptr;
  // The capture pipeline as the pacer reads its clock, on the capture thread: set once, never cleared, since
  // the release clears `pipeline_` before the streaming thread has stopped (the pipeline itself outlives it).
  GstElement* pacedPipeline_ = nullptr;
  GstElement* appsrc_ = nullptr;
  std::function<void(GstBuffer*)> onBuffer_;
  CapturePacer pacer_;
  bool running_ = false;
};

// Forwards buffers from a streaming thread to an appsrc that can come and go; the appsrc stamps them with
// its own pipeline's time.
class BufferBridge {
 public:
  void setTarget(GstElement* appsrc);
  void push(GstBuffer* buffer);
  // The buffer of `sample`, its caps given to the appsrc first when they changed.
  void push(GstSample* sample);

 private:
  void pushLocked(GstBuffer* buffer);
  std::mutex mutex_;
  GstElement* target_ = nullptr;
};

}  // namespace tolvane::rtc

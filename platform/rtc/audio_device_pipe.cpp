#include "platform/rtc/audio_device_pipe.h"

#include "base/media_log.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <atomic>

#include "platform/rtc/gst_support.h"

namespace tolvane::rtc {

namespace {

std::atomic<int> livePipes{0};

// The sound server's period for the microphone and the speaker: one packet of the call's audio (opus
// frames are 20 ms). Every period wakes the sound server's client thread, the element's own and the
// threads it feeds; at 10 ms a call spent more on those wake-ups than on its codec.
constexpr gint64 kDevicePeriodUs = 20000;

GstElement* capsFilter() {
  GstElement* f = makeElement("capsfilter");
  GstCaps* caps = gst_caps_from_string(kCallAudioCaps);
  g_object_set(f, "caps", caps, nullptr);
  gst_caps_unref(caps);
  return f;
}

}  // namespace

std::unique_ptr<AudioDevicePipe> AudioDevicePipe::capture(const QString& device,
                                                          std::function<void(GstBuffer*)> onBuffer) {
  ensureGstreamer();
  std::unique_ptr<AudioDevicePipe> pipe(new AudioDevicePipe);
  ++livePipes;
  pipe->onBuffer_ = std::move(onBuffer);
  pipe->pipeline_ = gst_pipeline_new("tolvane-capture");
  pipe->pacedPipeline_ = pipe->pipeline_;
  GstElement* src = makeElement("pulsesrc");
  if (!device.isEmpty()) g_object_set(src, "device", device.toUtf8().constData(), nullptr);
  // The buffer-time is the sound server's record buffer: it must hold a whole burst of a source with a long
  // fixed latency, or the server drops all of it but the buffer's worth. Steady sources still deliver every
  // period. The source's own clock follows its bursts, so the pipeline runs on the system clock instead.
  g_object_set(src, "buffer-time", gint64(4000000), "latency-time", gint64(kDevicePeriodUs), "provide-clock", FALSE,
               nullptr);
  gst_util_set_object_arg(G_OBJECT(src), "slave-method", "none");
  GstClock* systemClock = gst_system_clock_obtain();
  gst_pipeline_use_clock(GST_PIPELINE(pipe->pipeline_), systemClock);
  gst_object_unref(systemClock);
  GstElement* convert = makeElement("audioconvert");
  GstElement* resample = makeElement("audioresample");
  GstElement* caps = capsFilter();
  // Blocks of one period, each released when the pacer says.
  GstElement* split = makeElement("audiobuffersplit");
  gst_util_set_object_arg(G_OBJECT(split), "output-buffer-duration", "1/50");
  GstElement* queue = makeElement("queue");
  g_object_set(queue, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time",
               guint64(CapturePacer::kMaxLeadNs + GST_SECOND), "leaky", 2 /* downstream */, nullptr);
  GstPad* queueSink = gst_element_get_static_pad(queue, "sink");
  gst_pad_add_probe(
      queueSink, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo* info, gpointer data) {
        return static_cast<AudioDevicePipe*>(data)->pace(info) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
      },
      pipe.get(), nullptr);
  gst_object_unref(queueSink);
  GstElement* sink = makeElement("appsink");
  g_object_set(sink, "sync", TRUE, "max-buffers", 10u, "drop", TRUE, nullptr);
  // The pacer's times are when a block is due: no further wait for the source's reported latency.
  gst_pipeline_set_latency(GST_PIPELINE(pipe->pipeline_), 0);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = [](GstAppSink* s, gpointer data) -> GstFlowReturn {
    GstSample* sample = gst_app_sink_pull_sample(s);
    if (!sample) return GST_FLOW_OK;
    static_cast<AudioDevicePipe*>(data)->onBuffer_(gst_sample_get_buffer(sample));
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  };
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, pipe.get(), nullptr);
  gst_bin_add_many(GST_BIN(pipe->pipeline_), src, convert, resample, caps, split, queue, sink, nullptr);
  gst_element_link_many(src, convert, resample, caps, split, queue, sink, nullptr);
  pipe->running_ = gst_element_set_state(pipe->pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  if (!pipe->running_) base::mediaLogger().w(QStringLiteral("[Rtc] microphone could not start: %1").arg(device));
  return pipe;
}

std::unique_ptr<AudioDevicePipe> AudioDevicePipe::playback(const QString& device) {
  ensureGstreamer();
  std::unique_ptr<AudioDevicePipe> pipe(new AudioDevicePipe);
  ++livePipes;
  pipe->pipeline_ = gst_pipeline_new("tolvane-playback");
  pipe->appsrc_ = makeElement("appsrc");
  GstCaps* caps = gst_caps_from_string(kCallAudioCaps);
  // The speaker's clock and the network's never quite agree: what piles up beyond 100 ms is dropped,
  // oldest first, so the delay of a long call cannot creep.
  g_object_set(pipe->appsrc_, "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE,
               "max-bytes", guint64(0), "max-time", guint64(100 * GST_MSECOND), "leaky-type", 2 /* downstream */,
               "block", FALSE, nullptr);
  gst_caps_unref(caps);
  GstElement* convert = makeElement("audioconvert");
  GstElement* resample = makeElement("audioresample");
  GstElement* sink = makeElement("pulsesink");
  if (!device.isEmpty()) g_object_set(sink, "device", device.toUtf8().constData(), nullptr);
  g_object_set(sink, "sync", FALSE, "buffer-time", gint64(60000), "latency-time", gint64(kDevicePeriodUs), nullptr);
  gst_bin_add_many(GST_BIN(pipe->pipeline_), pipe->appsrc_, convert, resample, sink, nullptr);
  gst_element_link_many(pipe->appsrc_, convert, resample, sink, nullptr);
  pipe->running_ = gst_element_set_state(pipe->pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  if (!pipe->running_) base::mediaLogger().w(QStringLiteral("[Rtc] speaker could not start: %1").arg(device));
  return pipe;
}

// Runs on the capture thread, the only one that touches the pacer.
bool AudioDevicePipe::pace(GstPadProbeInfo* info) {
  GstClock* clock = gst_element_get_clock(pacedPipeline_);
  if (!clock) return true;
  const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(pacedPipeline_);
  gst_object_unref(clock);
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  const GstClockTime duration =
      GST_BUFFER_DURATION_IS_VALID(buffer)
          ? GST_BUFFER_DURATION(buffer)
          : gst_util_uint64_scale(gst_buffer_get_size(buffer) / sizeof(gint16), GST_SECOND, 48000);
  const std::optional<int64_t> due = pacer_.stamp(int64_t(now), int64_t(duration));
  if (!due) return false;
  buffer = gst_buffer_make_writable(buffer);
  GST_BUFFER_PTS(buffer) = GstClockTime(*due);
  GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(buffer) = duration;
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  return true;
}

AudioDevicePipe::~AudioDevicePipe() {
  releasePipeline(pipeline_);
  --livePipes;
}

int AudioDevicePipe::liveCount() {
  return livePipes;
}

void AudioDevicePipe::push(GstBuffer* buffer) {
  if (!appsrc_) return;
  GstBuffer* copy = gst_buffer_copy(buffer);
  GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
  gst_app_src_push_buffer(GST_APP_SRC(appsrc_), copy);
}

void BufferBridge::setTarget(GstElement* appsrc) {
  std::lock_guard lock(mutex_);
  target_ = appsrc;
}

void BufferBridge::push(GstBuffer* buffer) {
  std::lock_guard lock(mutex_);
  if (target_) pushLocked(buffer);
}

void BufferBridge::push(GstSample* sample) {
  std::lock_guard lock(mutex_);
  if (!target_) return;
  GstCaps* caps = gst_sample_get_caps(sample);
  GstCaps* current = gst_app_src_get_caps(GST_APP_SRC(target_));
  if (caps && (!current || !gst_caps_is_equal(caps, current))) gst_app_src_set_caps(GST_APP_SRC(target_), caps);
  if (current) gst_caps_unref(current);
  pushLocked(gst_sample_get_buffer(sample));
}

void BufferBridge::pushLocked(GstBuffer* buffer) {
  GstBuffer* copy = gst_buffer_copy(buffer);
  GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
  gst_app_src_push_buffer(GST_APP_SRC(target_), copy);
}

}  // namespace tolvane::rtc

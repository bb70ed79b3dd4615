#include "platform/rtc/audio_device_pipe.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <QLoggingCategory>
#include <atomic>

#include "platform/rtc/gst_support.h"

Q_DECLARE_LOGGING_CATEGORY(lcRtc)

namespace tolvane::rtc {

namespace {

std::atomic<int> livePipes{0};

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
  GstElement* src = makeElement("pulsesrc");
  if (!device.isEmpty()) g_object_set(src, "device", device.toUtf8().constData(), nullptr);
  g_object_set(src, "buffer-time", gint64(40000), "latency-time", gint64(10000), nullptr);
  GstElement* convert = makeElement("audioconvert");
  GstElement* resample = makeElement("audioresample");
  GstElement* caps = capsFilter();
  GstElement* sink = makeElement("appsink");
  g_object_set(sink, "sync", FALSE, "max-buffers", 10u, "drop", TRUE, nullptr);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = [](GstAppSink* s, gpointer data) -> GstFlowReturn {
    GstSample* sample = gst_app_sink_pull_sample(s);
    if (!sample) return GST_FLOW_OK;
    static_cast<AudioDevicePipe*>(data)->onBuffer_(gst_sample_get_buffer(sample));
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  };
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, pipe.get(), nullptr);
  gst_bin_add_many(GST_BIN(pipe->pipeline_), src, convert, resample, caps, sink, nullptr);
  gst_element_link_many(src, convert, resample, caps, sink, nullptr);
  pipe->running_ = gst_element_set_state(pipe->pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  if (!pipe->running_) qCWarning(lcRtc) << "[Rtc] microphone could not start:" << device;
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
  g_object_set(sink, "sync", FALSE, "buffer-time", gint64(60000), "latency-time", gint64(10000), nullptr);
  gst_bin_add_many(GST_BIN(pipe->pipeline_), pipe->appsrc_, convert, resample, sink, nullptr);
  gst_element_link_many(pipe->appsrc_, convert, resample, sink, nullptr);
  pipe->running_ = gst_element_set_state(pipe->pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  if (!pipe->running_) qCWarning(lcRtc) << "[Rtc] speaker could not start:" << device;
  return pipe;
}

AudioDevicePipe::~AudioDevicePipe() {
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  gst_object_unref(pipeline_);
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

void AudioBridge::setTarget(GstElement* appsrc) {
  std::lock_guard lock(mutex_);
  target_ = appsrc;
}

void AudioBridge::push(GstBuffer* buffer) {
  std::lock_guard lock(mutex_);
  if (!target_) return;
  GstBuffer* copy = gst_buffer_copy(buffer);
  GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
  gst_app_src_push_buffer(GST_APP_SRC(target_), copy);
}

}  // namespace tolvane::rtc

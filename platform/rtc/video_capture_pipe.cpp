#include "platform/rtc/video_capture_pipe.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include "platform/rtc/gst_support.h"

namespace tolvane::rtc {

std::unique_ptr<VideoCapturePipe> VideoCapturePipe::start(const VideoSourceChoice& choice,
                                                          std::function<void(GstSample*)> onSample,
                                                          std::function<void(const QString&)> onEnded,
                                                          QString* error) {
  GstElement* source = makeVideoSourceBin(choice, error);
  if (!source) return nullptr;
  std::unique_ptr<VideoCapturePipe> pipe(new VideoCapturePipe);
  pipe->onSample_ = std::move(onSample);
  pipe->onEnded_ = std::move(onEnded);
  pipe->pipeline_ = gst_pipeline_new("tolvane-video-capture");
  // The source bin already scales and converts to I420, here on its own threads and off the encoder's.
  GstElement* sink = makeElement("appsink");
  g_object_set(sink, "sync", FALSE, "max-buffers", 2u, "drop", TRUE, nullptr);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = [](GstAppSink* s, gpointer data) -> GstFlowReturn {
    GstSample* sample = gst_app_sink_pull_sample(s);
    if (!sample) return GST_FLOW_OK;
    static_cast<VideoCapturePipe*>(data)->onSample_(sample);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  };
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, pipe.get(), nullptr);
  gst_bin_add_many(GST_BIN(pipe->pipeline_), source, sink, nullptr);
  gst_element_link(source, sink);
  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipe->pipeline_));
  gst_bus_set_sync_handler(
      bus,
      [](GstBus*, GstMessage* m, gpointer data) {
        auto* self = static_cast<VideoCapturePipe*>(data);
        QString why;
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
          GError* e = nullptr;
          gst_message_parse_error(m, &e, nullptr);
          why = QString::fromUtf8(e ? e->message : "video source error");
          if (e) g_error_free(e);
        } else if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS) {
          why = QStringLiteral("the video source ended");
        }
        if (!why.isEmpty() && !self->ended_.exchange(true)) self->onEnded_(why);
        gst_message_unref(m);
        return GST_BUS_DROP;
      },
      pipe.get(), nullptr);
  gst_object_unref(bus);
  if (gst_element_set_state(pipe->pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    if (error) *error = QStringLiteral("NotReadableError: the video source could not start");
    return nullptr;
  }
  return pipe;
}

VideoCapturePipe::~VideoCapturePipe() {
  releasePipeline(pipeline_);
}

}  // namespace tolvane::rtc

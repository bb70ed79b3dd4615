/*
 * Runs a GStreamer pipeline per distinct video source and fans its pictures out to the pipes that
 * asked for that source. Starting a pipe looks for a live capture with an equal choice, opens one
 * only if there is none, and registers the pipe's two callbacks as a taker. Pictures come in from
 * the appsink callback and errors or end of stream from the bus handler, both on GStreamer
 * threads, and one mutex orders them against takers coming and going. The pipes own the capture
 * together; the list of running ones only observes it.
 */
#include "platform/rtc/video_capture_pipe.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/rtc/gst_support.h"

namespace tolvane::rtc {

// One running source pipeline and everyone taking its pictures.
class VideoCapture {
 public:
  struct Taker {
    int id;
    std::function<void(GstSample*)> onSample;
    std::function<void(const QString&)> onEnded;
  };

  static std::shared_ptr<VideoCapture> open(const VideoSourceChoice& choice, QString* error);
  ~VideoCapture() { releasePipeline(pipeline_); }

  const VideoSourceChoice& choice() const { return choice_; }
  bool ended() const { return ended_; }

  // A taker that comes as the source ends hears of it too.
  int add(std::function<void(GstSample*)> onSample, std::function<void(const QString&)> onEnded) {
    // Registering and checking for the end happen under the mutex end() also takes, so a taker
    // hears of the end exactly once: from end()'s loop if it was already listed, else here. Ids
    // count up from 1 and are not reused: after taker 1 leaves, taker 2 stays and the next is 3.
    std::lock_guard lock(mutex_);
    takers_.push_back({++lastId_, std::move(onSample), std::move(onEnded)});
    if (ended_) takers_.back().onEnded(why_);
    return lastId_;
  }
  // Waits for a picture or an end being handed out: the taker's callbacks do not run after this.
  void remove(int id) {
    std::lock_guard lock(mutex_);
    std::erase_if(takers_, [id](const Taker& t) { return t.id == id; });
  }

 private:
  explicit VideoCapture(const VideoSourceChoice& choice) : choice_(choice) {}
  // Callbacks run with the mutex held, so a taker must not start or destroy a pipe of this capture
  // from inside one: the mutex is not recursive. A slow taker also delays the others.
  void deliver(GstSample* sample) {
    std::lock_guard lock(mutex_);
    for (const Taker& t : takers_) t.onSample(sample);
  }
  void end(const QString& why) {
    std::lock_guard lock(mutex_);
    // An error may be followed by further messages; only the first reason is kept and told.
    if (ended_) return;
    ended_ = true;
    why_ = why;
    for (const Taker& t : takers_) t.onEnded(why);
  }

  VideoSourceChoice choice_;
  GstElement* pipeline_ = nullptr;
  std::mutex mutex_;
  std::vector<Taker> takers_;
  int lastId_ = 0;
  // Atomic because ended() reads it without the mutex.
  std::atomic<bool> ended_{false};
  QString why_;
};

std::shared_ptr<VideoCapture> VideoCapture::open(const VideoSourceChoice& choice, QString* error) {
  GstElement* source = makeVideoSourceBin(choice, error);
  if (!source) return nullptr;
  std::shared_ptr<VideoCapture> capture(new VideoCapture(choice));
  capture->pipeline_ = gst_pipeline_new("tolvane-video-capture");
  // The source bin already scales and converts to I420, here on its own threads and off the encoder's.
  GstElement* sink = makeElement("appsink");
  g_object_set(sink, "sync", FALSE, "max-buffers", 2u, "drop", TRUE, nullptr);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = [](GstAppSink* s, gpointer data) -> GstFlowReturn {
    GstSample* sample = gst_app_sink_pull_sample(s);
    if (!sample) return GST_FLOW_OK;
    static_cast<VideoCapture*>(data)->deliver(sample);
    // Drops the pulled reference, so a taker that keeps the picture past its callback needs its
    // own.
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  };
  // A plain pointer, since a shared one held by the pipeline would keep the capture alive for
  // good: its destructor is what releases the pipeline.
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, capture.get(), nullptr);
  gst_bin_add_many(GST_BIN(capture->pipeline_), source, sink, nullptr);
  gst_element_link(source, sink);
  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(capture->pipeline_));
  gst_bus_set_sync_handler(
      bus,
      [](GstBus*, GstMessage* m, gpointer data) {
        QString why;
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
          GError* e = nullptr;
          gst_message_parse_error(m, &e, nullptr);
          why = QString::fromUtf8(e ? e->message : "video source error");
          if (e) g_error_free(e);
        } else if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS) {
          why = QStringLiteral("the video source ended");
        }
        if (!why.isEmpty()) static_cast<VideoCapture*>(data)->end(why);
        // A handler that answers DROP has to release the message itself.
        gst_message_unref(m);
        return GST_BUS_DROP;
      },
      capture.get(), nullptr);
  gst_object_unref(bus);
  // Only an immediate failure shows here; a later one arrives through the bus, and add() passes it
  // on if no taker was there yet.
  if (gst_element_set_state(capture->pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    if (error) *error = QStringLiteral("NotReadableError: the video source could not start");
    return nullptr;
  }
  return capture;
}

namespace {

// The captures that run; only the Qt thread starts and stops pipes.
std::vector<std::weak_ptr<VideoCapture>>& runningCaptures() {
  static std::vector<std::weak_ptr<VideoCapture>> captures;
  return captures;
}

std::shared_ptr<VideoCapture> runningCapture(const VideoSourceChoice& choice) {
  auto& captures = runningCaptures();
  std::erase_if(captures, [](const std::weak_ptr<VideoCapture>& c) { return c.expired(); });
  for (const auto& weak : captures) {
    auto capture = weak.lock();
    // One that failed is not handed on: whoever comes now opens the source again and hears why it fails.
    if (capture && !capture->ended() && capture->choice() == choice) return capture;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<VideoCapturePipe> VideoCapturePipe::start(const VideoSourceChoice& choice,
                                                          std::function<void(GstSample*)> onSample,
                                                          std::function<void(const QString&)> onEnded,
                                                          QString* error) {
  std::shared_ptr<VideoCapture> capture = runningCapture(choice);
  if (!capture) {
    capture = VideoCapture::open(choice, error);
    if (!capture) return nullptr;
    // Held weakly, so the list does not keep a source open after its last pipe.
    runningCaptures().push_back(capture);
  }
  std::unique_ptr<VideoCapturePipe> pipe(new VideoCapturePipe);
  pipe->id_ = capture->add(std::move(onSample), std::move(onEnded));
  pipe->capture_ = std::move(capture);
  return pipe;
}

VideoCapturePipe::~VideoCapturePipe() {
  // Unregisters first; capture_ is let go only afterwards, and the last pipe's release destroys
  // the capture.
  capture_->remove(id_);
}

}  // namespace tolvane::rtc

#include "platform/rtc/local_video_preview.h"

#include "base/media_log.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <QVideoFrame>
#include <QVideoSink>

#include "platform/rtc/gst_support.h"
#include "platform/rtc/video_fit.h"
#include "platform/rtc/video_picture.h"

namespace tolvane::rtc {

LocalVideoPreview::LocalVideoPreview(QObject* parent) : QObject(parent) {
  ensureGstreamer();
}

LocalVideoPreview::~LocalVideoPreview() {
  stop();
}

bool LocalVideoPreview::start(const TrackPtr& track, QVideoSink* sink, bool mirrored) {
  stop();
  error_.clear();
  if (!track || track->kind() != QLatin1String("video") || track->isRemote() || track->ended()) return false;
  const VideoSourceChoice& choice = track->videoSource();
  const bool share = choice.kind == VideoSourceChoice::Kind::Screen || choice.kind == VideoSourceChoice::Kind::Window;
  track_ = track;
  sink_ = sink;
  // A camera's pictures go through a small pipeline of the preview's own that makes them the size they are
  // shown at (and flips them); it is built before the capture hands it anything (its appsrc holds what comes
  // before it plays) and started once the source opened.
  if (!share) buildPipeline(mirrored);
  QString error;
  capture_ = VideoCapturePipe::start(
      choice,
      [this, share](GstSample* sample) {
        if (share)
          show(sample);
        else
          gst_app_src_push_sample(GST_APP_SRC(appsrc_), sample);
      },
      [this](const QString& why) { postToQt(this, [this, why] { fail(why); }); }, &error);
  if (!capture_) {
    base::mediaLogger().w(QStringLiteral("[Rtc] video source could not start: %1").arg(error));
    stop();
    error_ = error;
    track->stop();
    return false;
  }
  endedConnection_ = connect(track.get(), &MediaStreamTrack::endedChanged, this, [this] { stop(); });
  if (pipeline_ && gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    fail(QStringLiteral("The video preview could not start"));
    return false;
  }
  return true;
}

void LocalVideoPreview::buildPipeline(bool mirrored) {
  pipeline_ = gst_pipeline_new("local-video-preview");
  appsrc_ = makeElement("appsrc");
  // Takes its caps from the capture's samples; one picture waits at most, a slow view loses the older.
  g_object_set(appsrc_, "is-live", TRUE, "format", GST_FORMAT_TIME, "max-buffers", guint64(1), "leaky-type",
               2 /* downstream */, "block", FALSE, nullptr);
  GstElement* appsink = makeElement("appsink");
  g_object_set(appsink, "sync", FALSE, "max-buffers", 1, "drop", TRUE, nullptr);
  gst_bin_add_many(GST_BIN(pipeline_), appsrc_, appsink, nullptr);
  // Made the size it is shown at first: the flip then moves the fewest pixels.
  fit_ = std::make_unique<VideoFit>();
  fit_->setShownSize(shownSize_);
  fit_->addTo(GST_BIN(pipeline_));
  gst_element_link(appsrc_, fit_->first());
  if (mirrored) {
    GstElement* flip = makeElement("videoflip");
    gst_util_set_object_arg(G_OBJECT(flip), "method", "horizontal-flip");
    gst_bin_add(GST_BIN(pipeline_), flip);
    gst_element_link_many(fit_->last(), flip, appsink, nullptr);
  } else {
    gst_element_link(fit_->last(), appsink);
  }
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = [](GstAppSink* s, gpointer self) {
    return static_cast<GstFlowReturn>(onSample(s, self));
  };
  gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, this, nullptr);

  GstBus* bus = gst_element_get_bus(pipeline_);
  gst_bus_set_sync_handler(
      bus,
      [](GstBus*, GstMessage* message, gpointer data) -> GstBusSyncReply {
        auto* self = static_cast<LocalVideoPreview*>(data);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
          GError* gerror = nullptr;
          gst_message_parse_error(message, &gerror, nullptr);
          const QString text = QString::fromUtf8(gerror ? gerror->message : "video preview failed");
          g_clear_error(&gerror);
          postToQt(self, [self, text] { self->fail(text); });
        }
        gst_message_unref(message);
        return GST_BUS_DROP;
      },
      this, nullptr);
  gst_object_unref(bus);
}

void LocalVideoPreview::setShownSize(QSize size) {
  if (size.width() <= 0 || size.height() <= 0) size = QSize();
  shownSize_ = size;
  if (fit_) fit_->setShownSize(size);
}

void LocalVideoPreview::stop() {
  disconnect(endedConnection_);
  // Leaves the capture first, which waits for a picture being handed over: nothing is pushed into the
  // preview's pipeline after this. Then joins that pipeline's threads: no sample callback runs after this.
  capture_.reset();
  releasePipeline(pipeline_);
  appsrc_ = nullptr;
  fit_.reset();
  track_.reset();
  sink_.clear();
}

void LocalVideoPreview::fail(const QString& error) {
  if (!running()) return;
  base::mediaLogger().w(QStringLiteral("[Rtc] video source failed: %1").arg(error));
  error_ = error;
  TrackPtr track = track_;
  stop();
  if (track) track->stop();
}

int LocalVideoPreview::onSample(GstAppSink* appsink, void* data) {
  GstSample* sample = gst_app_sink_pull_sample(appsink);
  if (!sample) return GST_FLOW_EOS;
  static_cast<LocalVideoPreview*>(data)->show(sample);
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

void LocalVideoPreview::show(GstSample* sample) {
  if (framePending_.exchange(true)) return;
  const QVideoFrame frame = toVideoFrame(sample);
  postToQt(this, [this, frame] {
    framePending_ = false;
    if (sink_ && running() && frame.isValid()) sink_->setVideoFrame(frame);
  });
}

}  // namespace tolvane::rtc

#include "platform/rtc/video_fit.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/rtc/gst_support.h"

namespace tolvane::rtc {

namespace {

// Below this Qt cannot map a planar frame (see video_picture.cpp); a fitted picture never gets smaller.
constexpr int kSmallestSide = 2;

}  // namespace

struct VideoFit::State {
  GstElement* scale = nullptr;
  GstElement* filter = nullptr;
  std::mutex mutex;
  QSize source;  // square pixels; empty until the first caps
  QSize shown;
  // What the filter asks for now: RGB at a size (empty until the source's is known), or I420 as it comes.
  bool rgb = false;
  QSize fitted;
  bool appliedOnce = false;

  ~State() {
    gst_object_unref(filter);
    gst_object_unref(scale);
  }

  // Under the mutex. Only a change reaches the filter: each one makes the scaler renegotiate.
  void apply() {
    const bool wantRgb = !shown.isEmpty();
    const QSize wantSize = wantRgb && !source.isEmpty() ? fittedSize(source, shown) : QSize();
    if (appliedOnce && wantRgb == rgb && wantSize == fitted) return;
    GstCaps* caps = nullptr;
    if (!wantRgb)
      caps = gst_caps_from_string("video/x-raw,format=I420");
    else if (wantSize.isEmpty())
      caps = gst_caps_from_string("video/x-raw,format=BGRx");
    else
      caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT, wantSize.width(),
                                 "height", G_TYPE_INT, wantSize.height(), "pixel-aspect-ratio", gst_fraction_get_type(), 1, 1,
                                 nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    rgb = wantRgb;
    fitted = wantSize;
    appliedOnce = true;
  }
};

VideoFit::VideoFit() : state_(std::make_shared<State>()) {
  ensureGstreamer();
  state_->scale = GST_ELEMENT(gst_object_ref_sink(makeElement("videoconvertscale")));
  // Two-tap bilinear, the filter the painter's smooth scaling of a picture into its tile used: the tiles
  // look as they did. A multi-tap filter would average what a large step down drops, at two and a half
  // times the cost of every picture.
  gst_util_set_object_arg(G_OBJECT(state_->scale), "method", "bilinear");
  state_->filter = GST_ELEMENT(gst_object_ref_sink(makeElement("capsfilter")));
  {
    std::lock_guard lock(state_->mutex);
    state_->apply();
  }
  // The source's size, from each caps event before the scaler sees it, so the filter asks for the new fit
  // when the scaler negotiates.
  GstPad* pad = gst_element_get_static_pad(state_->scale, "sink");
  gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
      [](GstPad*, GstPadProbeInfo* info, gpointer data) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        GstVideoInfo video;
        if (!caps || !gst_video_info_from_caps(&video, caps)) return GST_PAD_PROBE_OK;
        // Shown with square pixels: a source of other pixels is as wide as it looks.
        const int parN = std::max(video.par_n, 1), parD = std::max(video.par_d, 1);
        const QSize source(int(std::lround(double(video.width) * parN / parD)), video.height);
        const std::shared_ptr<State> state = static_cast<std::weak_ptr<State>*>(data)->lock();
        if (!state) return GST_PAD_PROBE_OK;
        std::lock_guard lock(state->mutex);
        state->source = source;
        state->apply();
        return GST_PAD_PROBE_OK;
      },
      new std::weak_ptr<State>(state_), [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
  gst_object_unref(pad);
}

VideoFit::~VideoFit() = default;

void VideoFit::addTo(GstBin* bin) {
  gst_bin_add_many(bin, state_->scale, state_->filter, nullptr);
  gst_element_link(state_->scale, state_->filter);
}

GstElement* VideoFit::first() const { return state_->scale; }

GstElement* VideoFit::last() const { return state_->filter; }

void VideoFit::setShownSize(QSize size) {
  if (size.width() <= 0 || size.height() <= 0) size = QSize();
  std::lock_guard lock(state_->mutex);
  if (size == state_->shown) return;
  state_->shown = size;
  state_->apply();
}

QSize VideoFit::fittedSize(QSize source, QSize shown) {
  if (source.isEmpty() || shown.isEmpty()) return source;
  const double scale = std::min(1.0, std::max(double(shown.width()) / source.width(), double(shown.height()) / source.height()));
  // Rounded up: the view is covered to its last pixel.
  return {std::max(kSmallestSide, int(std::ceil(source.width() * scale - 1e-6))),
          std::max(kSmallestSide, int(std::ceil(source.height() * scale - 1e-6)))};
}

}  // namespace tolvane::rtc

#include <gst/gst.h>

#include <algorithm>
#include <cstring>

#include "platform/rtc/gst_support.h"
#include "platform/rtc/media_branches.h"
#include "platform/rtc/video_fit.h"

namespace tolvane::rtc {

namespace {

// A bit rate that gives a sharp picture at the source's size and rate: about 0.06 bits a pixel, within
// what a call's link carries.
int videoBranchBitrate(const VideoSourceChoice& v) {
  const double bits = 0.06 * double(v.maxWidth) * double(v.maxHeight) * double(std::max(v.maxFps, 1));
  return int(std::clamp(bits, 150e3, 2.5e6));
}

}  // namespace

SendChain makeVideoSendChain(const sdp::Codec& c, const VideoSourceChoice& picture, bool sending) {
  const bool h264 = c.name.compare(QLatin1String("H264"), Qt::CaseInsensitive) == 0;
  const int bitrate = videoBranchBitrate(picture);
  const int keyframeDistance = std::max(picture.maxFps, 1) * 3;
  GstElement* bin = gst_bin_new(nullptr);
  GstElement* src = makeElement("appsrc");
  GstCaps* caps = gst_caps_from_string("video/x-raw,format=I420");
  // At most two pictures wait for the encoder; a slow encoder drops the oldest rather than adding delay.
  g_object_set(src, "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "max-bytes",
               guint64(0), "max-buffers", guint64(2), "leaky-type", 2 /* downstream */, "block", FALSE, nullptr);
  gst_caps_unref(caps);
  GstElement* blank = makeElement("videobalance");
  GstElement* encoder = nullptr;
  GstElement* parse = nullptr;
  GstElement* pay = nullptr;
  if (h264) {
    const char* name = firstFactory({"openh264enc", "x264enc"});
    encoder = makeElement(name);
    if (!strcmp(name, "openh264enc")) {
      g_object_set(encoder, "bitrate", guint(bitrate), "gop-size", guint(keyframeDistance), nullptr);
      gst_util_set_object_arg(G_OBJECT(encoder), "complexity", "low");
      gst_util_set_object_arg(G_OBJECT(encoder), "rate-control", "bitrate");
    } else {
      g_object_set(encoder, "bitrate", guint(bitrate / 1000), "key-int-max", guint(keyframeDistance), nullptr);
      gst_util_set_object_arg(G_OBJECT(encoder), "tune", "zerolatency");
      gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "ultrafast");
    }
    parse = makeElement("h264parse");
    pay = makeElement("rtph264pay");
    g_object_set(pay, "config-interval", -1, nullptr);
    gst_util_set_object_arg(G_OBJECT(pay), "aggregate-mode", "zero-latency");
  } else {
    encoder = makeElement("vp8enc");
    // Real time: the fastest deadline, constant bit rate, no look-ahead, a key frame every few seconds
    // besides those the far end asks for. One thread: libvpx's worker threads wait by spinning, which on a
    // busy machine costs more than it saves (a tenth of the pictures at ten times the CPU).
    g_object_set(encoder, "deadline", gint64(1), "cpu-used", 4, "target-bitrate", bitrate, "keyframe-max-dist",
                 keyframeDistance, "lag-in-frames", 0, "buffer-size", 1000, "buffer-initial-size", 500,
                 "buffer-optimal-size", 600, "undershoot", 95, "max-quantizer", 56, nullptr);
    gst_util_set_object_arg(G_OBJECT(encoder), "end-usage", "cbr");
    gst_util_set_object_arg(G_OBJECT(encoder), "error-resilient", "default");
    pay = makeElement("rtpvp8pay");
    gst_util_set_object_arg(G_OBJECT(pay), "picture-id-mode", "15-bit");
  }
  g_object_set(pay, "pt", guint(c.payloadType), nullptr);
  GstElement* valve = makeElement("valve");
  g_object_set(valve, "drop", gboolean(!sending), nullptr);
  gst_bin_add_many(GST_BIN(bin), src, blank, encoder, pay, valve, nullptr);
  if (parse) {
    gst_bin_add(GST_BIN(bin), parse);
    gst_element_link_many(src, blank, encoder, parse, pay, valve, nullptr);
  } else {
    gst_element_link_many(src, blank, encoder, pay, valve, nullptr);
  }
  return SendChain{.bin = bin, .appsrc = src, .valve = valve, .blank = blank};
}

ReceiveChain makeVideoReceiveChain(GstElement* pipeline, bool h264, bool receiving) {
  GstElement* valve = makeElement("valve");
  GstElement* depay = makeElement(h264 ? "rtph264depay" : "rtpvp8depay");
  // A depayloader that lost part of a picture asks the sender for a key frame, and shows nothing until then.
  g_object_set(depay, "request-keyframe", TRUE, "wait-for-keyframe", TRUE, nullptr);
  GstElement* parse = h264 ? makeElement("h264parse") : nullptr;
  GstElement* decoder = makeElement(h264 ? firstFactory({"openh264dec", "avdec_h264"}) : "vp8dec");
  // Scaled and converted here to the size the track is shown at, off the UI thread; the size follows the
  // track from the Qt thread once the branch is announced there.
  auto fit = std::make_shared<VideoFit>();
  GstElement* sink = makeElement("appsink");
  // Shown as it arrives (the jitter buffer has paced it); a slow consumer loses pictures, not time.
  g_object_set(sink, "sync", FALSE, "max-buffers", 2u, "drop", TRUE, nullptr);
  g_object_set(valve, "drop", gboolean(!receiving), nullptr);
  gst_bin_add_many(GST_BIN(pipeline), valve, depay, decoder, sink, nullptr);
  fit->addTo(GST_BIN(pipeline));
  if (parse) {
    gst_bin_add(GST_BIN(pipeline), parse);
    gst_element_link_many(valve, depay, parse, decoder, fit->first(), nullptr);
  } else {
    gst_element_link_many(valve, depay, decoder, fit->first(), nullptr);
  }
  gst_element_link(fit->last(), sink);
  ReceiveChain chain{.valve = valve, .sink = sink, .fit = fit};
  for (GstElement* e : {sink, fit->last(), fit->first(), decoder, parse, depay, valve}) {
    if (e) chain.startOrder.push_back(e);
  }
  return chain;
}

}  // namespace tolvane::rtc

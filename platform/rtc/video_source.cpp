#include "platform/rtc/video_source.h"

#include <gst/gst.h>

#include "platform/rtc/gst_support.h"

namespace tolvane::rtc {

GstElement* makeVideoSourceBin(const VideoSourceChoice& choice, QString* error) {
  ensureGstreamer();
  if (choice.kind != VideoSourceChoice::Kind::TestPattern) {
    if (error) *error = QStringLiteral("NotFoundError: no such video source");
    return nullptr;
  }
  GstElement* bin = gst_bin_new(nullptr);
  GstElement* src = gst_element_factory_make("videotestsrc", nullptr);
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  if (!src || !filter) {
    if (src) gst_object_unref(src);
    if (filter) gst_object_unref(filter);
    gst_object_unref(bin);
    if (error) *error = QStringLiteral("NotFoundError: the test pattern plug-in is missing");
    return nullptr;
  }
  gst_util_set_object_arg(G_OBJECT(src), "pattern", "ball");
  g_object_set(src, "is-live", TRUE, nullptr);
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                                      choice.maxWidth, "height", G_TYPE_INT, choice.maxHeight, "framerate",
                                      GST_TYPE_FRACTION, choice.maxFps, 1, nullptr);
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  gst_bin_add_many(GST_BIN(bin), src, filter, nullptr);
  gst_element_link(src, filter);
  GstPad* pad = gst_element_get_static_pad(filter, "src");
  gst_element_add_pad(bin, gst_ghost_pad_new("src", pad));
  gst_object_unref(pad);
  return bin;
}

}  // namespace tolvane::rtc

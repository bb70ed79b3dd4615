#include "platform/rtc/gst_support.h"

#include <gst/gst.h>

#include <utility>

#include "platform/rtc/rtc_types.h"

namespace tolvane::rtc {

void ensureGstreamer() {
  static const bool initialised = [] {
    gst_init(nullptr, nullptr);
    return true;
  }();
  (void)initialised;
}

void bringToNull(GstElement* bin) {
  if (!bin) return;
  // Down through READY first, the whole bin at once: a bin caught in an upward change it never finished (a
  // sink that could not preroll, say a device that refused the stream) would otherwise take each child to
  // NULL on its own, sinks first, while a source upstream still streams into them; pulsesink answers the
  // caps query that then reaches it by locking the sound server loop it has already freed, and aborts.
  // READY ends every streaming thread before any element lets go of what it holds.
  if (gst_element_set_state(bin, GST_STATE_READY) == GST_STATE_CHANGE_ASYNC)
    gst_element_get_state(bin, nullptr, nullptr, GST_CLOCK_TIME_NONE);
  GstStateChangeReturn result = gst_element_set_state(bin, GST_STATE_NULL);
  if (result == GST_STATE_CHANGE_ASYNC) result = gst_element_get_state(bin, nullptr, nullptr, GST_CLOCK_TIME_NONE);
  if (result != GST_STATE_CHANGE_FAILURE || !GST_IS_BIN(bin)) return;
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(bin));
  GValue item = G_VALUE_INIT;
  bool done = false;
  while (!done) {
    switch (gst_iterator_next(it, &item)) {
      case GST_ITERATOR_OK: {
        auto* child = GST_ELEMENT(g_value_get_object(&item));
        gst_element_set_locked_state(child, TRUE);
        gst_element_set_state(child, GST_STATE_NULL);
        g_value_reset(&item);
        break;
      }
      case GST_ITERATOR_RESYNC:
        gst_iterator_resync(it);
        break;
      default:
        done = true;
    }
  }
  g_value_unset(&item);
  gst_iterator_free(it);
}

void releasePipeline(GstElement*& pipeline) {
  if (!pipeline) return;
  GstElement* element = std::exchange(pipeline, nullptr);
  if (GST_IS_PIPELINE(element)) {
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(element));
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
  }
  // Locked, so that nothing (a parent, an element's own error handling) moves it out of NULL again.
  gst_element_set_locked_state(element, TRUE);
  bringToNull(element);
  gst_object_unref(element);
}

const char* firstFactory(std::initializer_list<const char*> factories) {
  for (const char* name : factories) {
    if (GstElementFactory* f = gst_element_factory_find(name)) {
      gst_object_unref(f);
      return name;
    }
  }
  return nullptr;
}

GstElement* makeElement(const char* factory, const char* name) {
  GstElement* e = gst_element_factory_make(factory, name);
  if (!e) {
    throw RtcError(QStringLiteral("NotSupportedError"),
                   QStringLiteral("The media element %1 is not installed").arg(QString::fromUtf8(factory)));
  }
  return e;
}

}  // namespace tolvane::rtc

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
  if (gst_element_set_state(element, GST_STATE_NULL) == GST_STATE_CHANGE_ASYNC)
    gst_element_get_state(element, nullptr, nullptr, GST_CLOCK_TIME_NONE);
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

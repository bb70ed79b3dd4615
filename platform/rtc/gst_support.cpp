#include "platform/rtc/gst_support.h"

#include <gst/gst.h>

#include "platform/rtc/rtc_types.h"

namespace tolvane::rtc {

void ensureGstreamer() {
  static const bool initialised = [] {
    gst_init(nullptr, nullptr);
    return true;
  }();
  (void)initialised;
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

#pragma once

// The floor a bench compares against: the CPU a plain GStreamer pipeline costs doing the same work.

#include <gst/gst.h>

#include "bench/support/cpu_clock.h"

namespace tolvane::bench {

// CPU milliseconds a second that `pipeline` costs while it plays for `ms`, after a second to settle; the
// pipeline is stopped and released afterwards.
inline double pipelineCpuMsPerSecond(GstElement* pipeline, int ms) {
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  idle(1000);
  const double before = cpuSeconds();
  idle(ms);
  const double spent = cpuSeconds() - before;
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return spent / (ms / 1000.0) * 1000;
}

}  // namespace tolvane::bench

#pragma once

// The loudness of call audio at one point of a pipeline, for the meters. The streaming thread folds each
// buffer into a window of 50 ms and publishes the window's RMS; readers take the latest value as often as
// they draw. Nothing is posted per window: no bus message, no hop to the Qt thread.

#include <atomic>
#include <cstdint>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

namespace tolvane::rtc {

class LevelMeter {
 public:
  // Measures what enters `element` through its sink pad from now on. The meter must outlive the element.
  void attach(GstElement* element);
  // The RMS of the last full window, linear 0..1 of full scale.
  double level() const { return level_.load(std::memory_order_relaxed); }
  void reset() { level_.store(0.0, std::memory_order_relaxed); }

  // Folds signed 16-bit samples into the window (the streaming thread's side, open for tests).
  void add(const std::int16_t* samples, std::size_t count);

 private:
  static int onProbe(GstPad* pad, void* info, void* self);

  std::atomic<double> level_{0.0};
  // Only ever touched by the one streaming thread that feeds the pad.
  double sumSquares_ = 0.0;
  std::size_t samples_ = 0;
  std::atomic<bool> s16_{false};
};

}  // namespace tolvane::rtc

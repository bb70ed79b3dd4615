/*
 * A pad probe watches caps events and buffers on their way into an element. Caps decide whether
 * the samples can be read as 16-bit mono; if so, add() accumulates their squares and publishes a
 * level once enough have come. The audio itself passes through unchanged.
 */
#include "platform/rtc/level_meter.h"

#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tolvane::rtc {

namespace {

// 50 ms of call audio (48 kHz mono).
constexpr std::size_t kWindowSamples = 2400;

bool monoS16(GstCaps* caps) {
  const GstStructure* st = caps ? gst_caps_get_structure(caps, 0) : nullptr;
  if (!st) return false;
  const char* format = gst_structure_get_string(st, "format");
  int channels = 0;
  return format && !std::strcmp(format, "S16LE") && gst_structure_get_int(st, "channels", &channels) && channels == 1;
}

}  // namespace

void LevelMeter::attach(GstElement* element) {
  GstPad* pad = gst_element_get_static_pad(element, "sink");
  // Events are needed as well as buffers, because the format is learned from the caps event that
  // precedes the data.
  gst_pad_add_probe(
      pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
      [](GstPad* p, GstPadProbeInfo* info, gpointer self) { return GstPadProbeReturn(onProbe(p, info, self)); }, this,
      nullptr);
  gst_object_unref(pad);
}

int LevelMeter::onProbe(GstPad*, void* data, void* self) {
  auto* meter = static_cast<LevelMeter*>(self);
  auto* info = static_cast<GstPadProbeInfo*>(data);
  if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
      GstCaps* caps = nullptr;
      gst_event_parse_caps(event, &caps);
      // Updated on each caps event, so a change to another format stops the metering and a change
      // back resumes it.
      meter->s16_ = monoS16(caps);
    }
    return GST_PAD_PROBE_OK;
  }
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (!buffer || !meter->s16_) return GST_PAD_PROBE_OK;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
  meter->add(reinterpret_cast<const std::int16_t*>(map.data), map.size / sizeof(std::int16_t));
  gst_buffer_unmap(buffer, &map);
  return GST_PAD_PROBE_OK;
}

void LevelMeter::add(const std::int16_t* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const double v = samples[i];
    sumSquares_ += v * v;
  }
  samples_ += count;
  // A window closes only at the end of a buffer: with 1000 samples per call it closes on the
  // third, and the mean is taken over all 3000.
  if (samples_ < kWindowSamples) return;
  // Dividing by 32768 maps full scale to 1: samples that are all 16384 or -16384 give 0.5.
  const double rms = std::sqrt(sumSquares_ / double(samples_)) / 32768.0;
  level_.store(std::min(rms, 1.0), std::memory_order_relaxed);
  sumSquares_ = 0.0;
  samples_ = 0;
}

}  // namespace tolvane::rtc

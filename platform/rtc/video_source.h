#pragma once

// Where a local video track's pictures come from. A track only describes its source; the pipeline that
// sends or previews it builds the elements from this description, so one track can feed both.

#include <QString>
#include <cstdint>

typedef struct _GstElement GstElement;

namespace tolvane::rtc {

struct VideoSourceChoice {
  enum class Kind { Camera, TestPattern, Screen, Window };
  Kind kind = Kind::TestPattern;
  QString device;            // Camera: its device path ("/dev/video0"); Screen: the screen's name; else empty
  std::uint64_t window = 0;  // Window: the native window id
  int maxWidth = 1280;
  int maxHeight = 720;
  int maxFps = 30;
  bool operator==(const VideoSourceChoice&) const = default;
};

// A bin with one "src" pad giving raw video no larger than the choice's limits and no faster than its frame
// rate. Null, with *error set, when the source cannot be opened (no such camera, screen or window).
GstElement* makeVideoSourceBin(const VideoSourceChoice& choice, QString* error);

}  // namespace tolvane::rtc

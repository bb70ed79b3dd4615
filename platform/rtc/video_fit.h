#pragma once

// Pictures made the size they are shown at while still in the pipeline: a scaler and converter whose output
// follows the size a view asks for, so that the streaming thread, not the UI thread, scales and converts, and
// the view paints what it is handed as it is. Without a size it passes the pictures on as they come, in
// I420. With one it hands over RGB (BGRx, a QImage's RGB32 in memory) just large enough to cover that size
// with the picture's shape kept (a view crops what overflows), never larger than the picture itself; a new
// size or a source that changes its size renegotiates.

#include <QSize>
#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstBin GstBin;

namespace tolvane::rtc {

class VideoFit {
 public:
  VideoFit();
  ~VideoFit();
  VideoFit(const VideoFit&) = delete;
  VideoFit& operator=(const VideoFit&) = delete;

  // Adds the fit's elements to `bin`, linked to each other; the caller links `first()` and `last()`.
  void addTo(GstBin* bin);
  GstElement* first() const;
  GstElement* last() const;

  // From any thread; an empty size: the pictures as they come.
  void setShownSize(QSize size);

  // What a picture of `source` (square pixels) is scaled to for a view of `shown`.
  static QSize fittedSize(QSize source, QSize shown);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tolvane::rtc

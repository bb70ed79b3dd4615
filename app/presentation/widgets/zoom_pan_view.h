#pragma once

// The one pan-and-zoom view: its content fills the view at scale 1, the wheel zooms within the view's
// limits and a drag with the left button pans.

#include <QPointF>
#include <QWidget>

namespace tolvane {

class ZoomPanView : public QWidget {
  Q_OBJECT
 public:
  // The widest range, a message picture's; a fax page narrows it.
  static constexpr double kMinScale = 0.25;
  static constexpr double kMaxScale = 8.0;

  // Where a wheel turn zooms: about the point under the pointer, in steps of 1.2 a notch (a fax page read
  // closely), or about the content's own centre, a quarter up or a fifth down a turn (a picture).
  enum class Zoom { AboutPointer, AboutCentre };

  // Takes `content` as its child; the content sees no mouse events, the view takes them all.
  ZoomPanView(QWidget* content, Zoom zoom, double minScale = kMinScale, double maxScale = kMaxScale,
              QWidget* parent = nullptr);

  QWidget* content() const { return content_; }
  double scale() const { return scale_; }
  // The content's top left corner in the view.
  QPointF offset() const { return offset_; }
  // Kept between the smallest and largest scale; `anchor` stays where it is on screen.
  void zoomTo(double scale, QPointF anchor);
  // The same about the content's centre.
  void setScale(double scale);
  void reset();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void place();

  QWidget* content_;
  Zoom zoom_;
  double minScale_;
  double maxScale_;
  double scale_ = 1;
  QPointF offset_;
  QPointF dragFrom_;
};

}  // namespace tolvane

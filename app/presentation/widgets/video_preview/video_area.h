#pragma once

// The video of the player page with what lies over it: the stall label, the play symbol and the progress
// bar along the bottom, the video itself kept to its shape in the middle. It shows what the player reports
// and tells its page of a tap (play or pause) and of a seek; what playing means is the page's.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "presentation/widgets/video_preview/video_player_engine.h"

class QLabel;

namespace tolvane::video_preview {

class SeekBar;

// The spinner and "Loading video…" on a dark translucent rounded box.
class LoadingLabel : public QWidget {
 public:
  explicit LoadingLabel(QWidget* parent);
  void setFraction(std::optional<double> fraction);
  QString text() const;

 private:
  QLabel* text_;
};

class VideoArea : public QWidget {
 public:
  // The page the area belongs to; every member is required.
  struct Page {
    // A click anywhere outside the progress bar.
    std::function<void()> tapped;
    // The progress bar dragged to a fraction of the duration.
    std::function<void(double)> seek;
  };

  VideoArea(Page page, QWidget* parent);

  // The player's view, taken over (none: the view is gone).
  void setView(QWidget* view);
  void showValue(const VideoPlayerValue& v, bool stalled, bool wantsToPlay);
  void setAspect(double aspect);
  // The stall label's text while it shows, else empty.
  QString stallText() const;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void place();

  Page page_;
  QPointer<QWidget> view_;
  LoadingLabel* stall_;
  QLabel* playIcon_;
  QWidget* progress_;
  QLabel* position_;
  QLabel* duration_;
  SeekBar* seek_;
  double aspect_ = 16.0 / 9.0;
};

}  // namespace tolvane::video_preview

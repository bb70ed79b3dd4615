/*
 * Lays a video view out beneath a stall label, a play icon and a control bar, and turns mouse
 * input into the page's tapped and seek callbacks. The caller hands over the view with setView and
 * feeds player state through showValue, which updates texts, icons and slider. These calls, like a
 * resize, end in place, which computes all positions by hand because the overlays share the same
 * area.
 */
#include "presentation/widgets/video_preview/video_area.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include <cmath>

#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/video_preview/video_preview_rules.h"

namespace tolvane::video_preview {

LoadingLabel::LoadingLabel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("VideoLoadingLabel"));
  // A QWidget subclass paints its style sheet background only with this attribute set.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#VideoLoadingLabel { background: rgba(0,0,0,150); border-radius: 12px; }"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 10, 16, 10);
  row->setSpacing(10);
  row->addWidget(new Loader(20, palette::accent(), this));
  text_ = new QLabel(loadingText(std::nullopt), this);
  text_->setObjectName(QStringLiteral("VideoLoadingText"));
  text_->setFont(themeFont(13, 600));
  text_->setStyleSheet(QStringLiteral("color: white;"));
  row->addWidget(text_);
}

void LoadingLabel::setFraction(std::optional<double> fraction) {
  text_->setText(loadingText(fraction));
  // The label is in no layout, so it must resize itself to the new text; VideoArea::place then
  // centres it again.
  adjustSize();
}

QString LoadingLabel::text() const { return text_->text(); }

// The seek slider: the played part, the buffered part behind it and a handle; dragging seeks.
class SeekBar : public QWidget {
 public:
  SeekBar(std::function<void(double)> onSeek, QWidget* parent) : QWidget(parent), onSeek_(std::move(onSeek)) {
    setObjectName(QStringLiteral("VideoSeekBar"));
    setFixedHeight(24);
    setCursor(Qt::PointingHandCursor);
  }
  // Does not call onSeek_, so playback progress shown here never comes back as a seek request.
  void set(double value, std::optional<double> buffered, bool enabled) {
    value_ = value;
    buffered_ = buffered;
    setEnabled(enabled);
    update();
  }
  double value() const { return value_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 8 px margin on each side leaves room for the handle's 7 px radius at both ends; seekAt
    // uses the same margin.
    const QRectF track(8, height() / 2.0 - 2, width() - 16, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawRoundedRect(track, 2, 2);
    if (buffered_) {
      p.setBrush(QColor(255, 255, 255, 110));
      p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * *buffered_, track.height()), 2, 2);
    }
    p.setBrush(isEnabled() ? palette::accent() : palette::muted());
    p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * value_, track.height()), 2, 2);
    p.drawEllipse(QPointF(track.left() + track.width() * value_, track.center().y()), 7, 7);
  }
  void mousePressEvent(QMouseEvent* event) override { seekAt(event->position().x()); }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (event->buttons() & Qt::LeftButton) seekAt(event->position().x());
  }
  // Accepting the release keeps it from travelling up to VideoArea.
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }

 private:
  // Maps a position on the track to a fraction: at width 216 the track is 200 px, so x = 58 gives
  // 50 / 200 = 0.25. Positions past the ends clamp to 0 or 1, and a width of 16 or less would make
  // the divisor zero or negative. The callback runs on every drag step, not just on release.
  void seekAt(double x) {
    if (!isEnabled() || width() <= 16) return;
    value_ = std::clamp((x - 8) / (width() - 16), 0.0, 1.0);
    update();
    onSeek_(value_);
  }
  std::function<void(double)> onSeek_;
  double value_ = 0;
  std::optional<double> buffered_;
};

VideoArea::VideoArea(Page page, QWidget* parent) : QWidget(parent), page_(std::move(page)) {
  // Both callbacks are later called unchecked, so a page lacking either one aborts at
  // construction.
  if (!page_.tapped) qFatal("VideoArea: the page has no tapped");
  if (!page_.seek) qFatal("VideoArea: the page has no seek");
  setObjectName(QStringLiteral("VideoArea"));
  stall_ = new LoadingLabel(this);
  stall_->hide();
  playIcon_ = new QLabel(this);
  playIcon_->setObjectName(QStringLiteral("VideoPlayIcon"));
  playIcon_->setPixmap(icons::pixmap(icons::playArrow, 72, Qt::white, devicePixelRatioF()));
  // Lets clicks on the icon fall through to the area, where they count as taps.
  playIcon_->setAttribute(Qt::WA_TransparentForMouseEvents);
  playIcon_->adjustSize();
  progress_ = new QWidget(this);
  progress_->setObjectName(QStringLiteral("VideoProgressBar"));
  progress_->setAttribute(Qt::WA_StyledBackground);
  progress_->setStyleSheet(QStringLiteral(
      "#VideoProgressBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 transparent, stop:1 rgba(0,0,0,200)); }"));
  auto* row = new QHBoxLayout(progress_);
  row->setContentsMargins(16, 12, 16, 12 + 12);
  row->setSpacing(12);
  position_ = new QLabel(progress_);
  position_->setObjectName(QStringLiteral("VideoPosition"));
  duration_ = new QLabel(progress_);
  duration_->setObjectName(QStringLiteral("VideoDuration"));
  for (QLabel* l : {position_, duration_}) {
    l->setFont(themeFont(12, 600));
    l->setStyleSheet(QStringLiteral("color: white;"));
  }
  seek_ = new SeekBar(page_.seek, progress_);
  row->addWidget(position_);
  row->addWidget(seek_, 1);
  row->addWidget(duration_);
}

// Takes ownership of the view and deletes the previous one, so the current view must not be passed
// in again. Null leaves the area without a view.
void VideoArea::setView(QWidget* view) {
  delete view_;
  view_ = view;
  if (view_) {
    view_->setParent(this);
    view_->setAttribute(Qt::WA_TransparentForMouseEvents);
    view_->lower();
    view_->show();
  }
  place();
}

void VideoArea::showValue(const VideoPlayerValue& v, bool stalled, bool wantsToPlay) {
  // A ratio of exactly 1.0, or one not above zero, is taken as not known and keeps the last value,
  // so the picture does not change shape.
  aspect_ = v.aspectRatio > 0 && v.aspectRatio != 1.0 ? v.aspectRatio : aspect_;
  stall_->setVisible(stalled);
  if (stalled) stall_->setFraction(bufferedFraction(v));
  // The icon and the stall label share the centre, so the icon gives way during a stall.
  playIcon_->setVisible(!stalled && !wantsToPlay);
  position_->setText(formatDuration(v.positionMs));
  duration_->setText(formatDuration(v.durationMs));
  // At 30000 of 120000 ms the slider stands at 0.25. Without a duration it stays at 0 and is
  // disabled.
  const double value = v.durationMs > 0 ? std::clamp(double(v.positionMs) / double(v.durationMs), 0.0, 1.0) : 0.0;
  seek_->set(value, bufferedFraction(v), v.durationMs > 0);
  place();
}

void VideoArea::setAspect(double aspect) {
  aspect_ = aspect > 0 ? aspect : 16.0 / 9.0;
  place();
}

// Also empty while a parent is hidden, since isVisible takes ancestors into account.
QString VideoArea::stallText() const { return stall_->isVisible() ? stall_->text() : QString(); }

void VideoArea::resizeEvent(QResizeEvent*) { place(); }

void VideoArea::mouseReleaseEvent(QMouseEvent* event) {
  // Releases that the bar's labels or a disabled slider leave unhandled arrive here too; the
  // geometry test keeps them from counting as taps.
  if (event->button() == Qt::LeftButton && !progress_->geometry().contains(event->position().toPoint()))
    page_.tapped();
}

// Fits the view to the full width first, then to the height if that is too tall. In an 800 by 400
// area at 16:9, 450 px exceeds 400, so the view becomes 711 by 400 with its left edge at 44.
void VideoArea::place() {
  if (view_) {
    const double a = aspect_ > 0 ? aspect_ : 16.0 / 9.0;
    int w = width(), h = int(std::lround(w / a));
    if (h > height()) {
      h = height();
      w = int(std::lround(h * a));
    }
    view_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
  }
  stall_->adjustSize();
  stall_->move((width() - stall_->width()) / 2, (height() - stall_->height()) / 2);
  playIcon_->move((width() - playIcon_->width()) / 2, (height() - playIcon_->height()) / 2);
  const int barHeight = progress_->sizeHint().height();
  progress_->setGeometry(0, height() - barHeight, width(), barHeight);
  // Raised in this order, the control bar ends on top and all three stay above the view.
  stall_->raise();
  playIcon_->raise();
  progress_->raise();
}

}  // namespace tolvane::video_preview

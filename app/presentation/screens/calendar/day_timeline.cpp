/*
 * Shows one day as a scrolling canvas and turns left-button releases into calls of the hour and
 * event callbacks. The canvas keeps no data: on each paint and each release it reads the
 * timeline's current input and packed blocks, so replacing them and asking for a repaint is all an
 * update takes. Painting and hit testing both go through calendar::blockRect with the canvas
 * width, which keeps the tappable area equal to the drawn one. Scrolling to the target waits until
 * the timeline has been shown once.
 */
#include "presentation/screens/calendar/day_timeline.h"

#include "core/extensions/on_datetime.h"
#include "presentation/navigation/motion.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>

namespace tolvane {

class DayTimelineCanvas : public QWidget {
 public:
  explicit DayTimelineCanvas(DayTimeline* timeline) : QWidget(timeline), timeline_(timeline) {
    setObjectName(QStringLiteral("DayTimelineCanvas"));
    // The scroll area resizes the canvas to its viewport, so this minimum height is what keeps the
    // full day tall and gives the scroll bar its range.
    setMinimumHeight(calendar::kDayHeight + calendar::kDayBottomSpace);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    for (int hour = 0; hour < 24; ++hour) {
      const int top = hour * calendar::kHourHeight;
      p.setPen(palette::withOpacity(palette::white(), 0.08));
      p.drawLine(calendar::kHourLabelWidth, top, w, top);
      p.setPen(palette::muted());
      p.setFont(themeFont(11));
      // Hours 0 and 12 both give remainder 0 and are written as 12: 0 is "12 AM", 12 is "12 PM"
      // and 13 is "1 PM".
      const QString label = QStringLiteral("%1 %2").arg(hour % 12 == 0 ? 12 : hour % 12).arg(hour < 12 ? "AM" : "PM");
      p.drawText(QRect(0, top + 2, calendar::kHourLabelWidth - 8, 16), Qt::AlignRight | Qt::AlignTop, label);
    }
    // The current time passes behind the events, not through their titles.
    const QDateTime now = DateTime::now().toQDateTime();
    if (now.date() == timeline_->input_.day) {
      const double y = calendar::timeLineY(now.time());
      p.setPen(QPen(calendar::accentColour(), 2));
      p.drawLine(QPointF(58, y), QPointF(w - 8, y));
      p.setBrush(calendar::accentColour());
      p.drawEllipse(QPointF(58, y), 4, 4);
    }
    for (const calendar::PlacedEvent& placed : timeline_->placed_) paintBlock(p, placed);
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    const QPointF at = event->position();
    // Blocks lie above the rows: the last drawn is the one on top.
    for (auto it = timeline_->placed_.crbegin(); it != timeline_->placed_.crend(); ++it) {
      // Must use the same width as paintBlock, or taps would miss the blocks as drawn.
      if (!calendar::blockRect(*it, width()).contains(at)) continue;
      if (timeline_->input_.onEventTap) timeline_->input_.onEventTap(it->event);
      // A block takes the tap even when no event callback is set; it never falls through to the
      // hour row beneath.
      return;
    }
    // Whole rows from the top give the hour. The canvas goes on below the last row, and a tap
    // there gives 24 or more, which the range check drops.
    const int hour = static_cast<int>(at.y()) / calendar::kHourHeight;
    if (hour >= 0 && hour < 24 && timeline_->input_.onHourTap) timeline_->input_.onHourTap(hour);
  }

 private:
  void paintBlock(QPainter& p, const calendar::PlacedEvent& placed) {
    const QRectF r = calendar::blockRect(placed, width());
    if (r.height() <= 0) return;
    const QColor colour = calendar::typeColour(placed.event.type);
    p.save();
    // Keeps a block from running into the empty space below the day; the restore at the end lifts
    // the clip again.
    p.setClipRect(QRectF(0, 0, width(), calendar::kDayHeight));
    // The tint on the page's own colour: what lies under a block (the hour lines, the current time) is hidden.
    p.setPen(Qt::NoPen);
    p.setBrush(palette::background());
    p.drawRoundedRect(r, 8, 8);
    p.setPen(QPen(palette::withOpacity(colour, 0.8), 1));
    p.setBrush(palette::withOpacity(colour, 0.18));
    p.drawRoundedRect(r, 8, 8);
    p.drawPixmap(QPointF(r.left() + 6, r.top() + 5),
                 icons::pixmap(calendar::typeIcon(placed.event.type), 14, colour, devicePixelRatioF()));
    // The icon ends 20 pixels from the block's left edge (6 of margin plus 14 of width), so text
    // starting at 24 leaves a gap of 4.
    const QRectF text = r.adjusted(24, 3, -6, -2);
    p.setPen(palette::white());
    QFont titleFont = themeFont(12, 600);
    p.setFont(titleFont);
    const QFontMetrics metrics(titleFont);
    // A low block has no room for two lines, so title and time share one, and the time is the
    // first to be cut when the width runs out.
    if (r.height() < calendar::kCompactBlockHeight) {
      const QString line = placed.event.title + QStringLiteral("  \u00b7  ") + calendar::timeLabel(placed.event);
      p.drawText(text, Qt::AlignLeft | Qt::AlignTop, metrics.elidedText(line, Qt::ElideRight, int(text.width())));
    } else {
      p.drawText(text, Qt::AlignLeft | Qt::AlignTop, metrics.elidedText(placed.event.title, Qt::ElideRight, int(text.width())));
      QFont small = themeFont(10);
      p.setFont(small);
      p.setPen(palette::withOpacity(palette::white(), 0.75));
      // Starts below the title by the height of the title's font, not of the small one now set.
      p.drawText(text.adjusted(0, metrics.height() + 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                 QFontMetrics(small).elidedText(calendar::timeLabel(placed.event), Qt::ElideRight, int(text.width())));
    }
    p.restore();
  }

  DayTimeline* timeline_;
};

DayTimeline::DayTimeline(DayTimelineInput input, QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("DayTimeline"));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  // The canvas has to be in place before setInput, which calls widget()->update().
  setWidget(new DayTimelineCanvas(this));
  // QScrollArea::setWidget switches the widget's background filling on, so it can only be turned
  // off after that call.
  widget()->setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  setInput(std::move(input));
}

void DayTimeline::setInput(DayTimelineInput input) {
  // Compared before the move below; afterwards the previous request number is gone.
  const bool requested = input.scrollRequest != input_.scrollRequest;
  input_ = std::move(input);
  placed_ = calendar::packOverlapping(input_.events);
  widget()->update();
  // Before the first show nothing scrolls here: showEvent does it, using whichever input is the
  // latest by then.
  if (requested && shownOnce_) scrollToTarget();
}

void DayTimeline::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  // Showing the timeline again keeps the position the user scrolled to.
  if (shownOnce_) return;
  shownOnce_ = true;
  // The scroll range is known once the first layout has run.
  QMetaObject::invokeMethod(this, &DayTimeline::scrollToTarget, Qt::QueuedConnection);
}

void DayTimeline::scrollToTarget() {
  if (!input_.scrollTarget) return;
  const QDateTime target = input_.scrollTarget->toLocal().toQDateTime();
  // A target on another day leaves the position alone, as its time of day means nothing on this
  // one.
  if (target.date() != input_.day) return;
  QScrollBar* bar = verticalScrollBar();
  // Puts the target time at the top edge. A time late in the day would ask for more than the bar
  // allows, and so ends at the bottom.
  const int offset = std::clamp(int(calendar::timeLineY(target.time())), 0, bar->maximum());
  if (motion::duration(280) == 0) {
    bar->setValue(offset);
    return;
  }
  // With no start value set, the animation runs from the bar's current position. The bar is its
  // parent, and it deletes itself once stopped.
  auto* animation = new QPropertyAnimation(bar, "value", bar);
  animation->setDuration(motion::duration(280));
  animation->setEasingCurve(QEasingCurve::OutCubic);
  animation->setEndValue(offset);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace tolvane

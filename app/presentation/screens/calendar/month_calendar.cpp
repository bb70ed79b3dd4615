/*
 * Draws a month as a grid of day cells with event chips and tells taps from swipes. The
 * constructor builds the cells once from the input, and each cell holds its day in a "date"
 * property that cellFor and the event filter rely on. The calendar filters the events of cells and
 * chips alike: a resize refits a day's content, a press records where and when it began, and a
 * release becomes a swipe, a day tap, or is left to the chip. What follows is up to the input's
 * callbacks.
 */
#include "presentation/screens/calendar/month_calendar.h"

#include "presentation/screens/calendar/calendar_layout.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/palette.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tolvane {
namespace {

// In pixels per second, the unit eventFilter computes; a swipe has to be faster than this.
constexpr double kSwipeSpeed = 240;
constexpr int kChipsShown = 3;

// A one-line event title on a pale face of its type's colour, with a bar of that colour on the left.
class EventChip : public QWidget {
 public:
  EventChip(CalendarEventModel event, std::function<void(const CalendarEventModel&)> onTap, QWidget* parent)
      : QWidget(parent), event_(std::move(event)), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("CalendarEventChip"));
    setAccessibleName(event_.title);
    setFixedHeight(18);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QColor colour = calendar::typeColour(event_.type);
    p.fillRect(rect(), palette::withOpacity(colour, 0.18));
    p.fillRect(QRect(0, 0, 3, height()), colour);
    p.setPen(colour);
    const QFont font = themeFont(10, 600);
    p.setFont(font);
    // Clears the 3-pixel bar and leaves a margin on the right: a chip 100 wide has 91 for its
    // title, which is elided to that width.
    const QRect text = rect().adjusted(6, 0, -3, 0);
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(font).elidedText(event_.title, Qt::ElideRight, text.width()));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A release outside the chip does not count. The event stays accepted here, so a tap on a chip
    // does not reach the day cell as well.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_(event_);
  }

 private:
  CalendarEventModel event_;
  std::function<void(const CalendarEventModel&)> onTap_;
};

}  // namespace

MonthCalendar::MonthCalendar(MonthCalendarInput input, QWidget* parent) : QWidget(parent), input_(std::move(input)) {
  setObjectName(QStringLiteral("MonthCalendar"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 0, 8, 8);
  column->setSpacing(4);
  auto* names = new QHBoxLayout;
  for (const char* day : {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}) {
    auto* label = new QLabel(QString::fromLatin1(day), this);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(themeFont(12, 600));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
    names->addWidget(label, 1);
  }
  column->addLayout(names);
  grid_ = new QGridLayout;
  grid_->setSpacing(4);
  column->addLayout(grid_, 1);

  const QList<QDate> days = calendar::monthGridDays(input_.month);
  cellCount_ = static_cast<int>(days.size());
  // Seven days to a row: index 9 lands in row 1, column 2.
  for (int i = 0; i < days.size(); ++i) grid_->addWidget(dayCell(days[i]), i / 7, i % 7);
  for (int row = 0; row < cellCount_ / 7; ++row) grid_->setRowStretch(row, 1);
  for (int col = 0; col < 7; ++col) grid_->setColumnStretch(col, 1);
}

QWidget* MonthCalendar::dayCell(const QDate& date) {
  auto* cell = new QWidget(this);
  cell->setObjectName(QStringLiteral("CalendarDayCell"));
  // Set before the return for blank cells, so that a swipe can start on them too.
  cell->installEventFilter(this);
  // Days of the neighbouring months stay blank and get no date, which keeps them out of fitting
  // and day taps.
  if (date.month() != input_.month.month() || date.year() != input_.month.year()) return cell;

  cell->setProperty("date", date);
  // The rows share the grid's height whatever the cells hold; what does not fit a cell is left out.
  cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  cell->setCursor(Qt::PointingHandCursor);
  cell->setAttribute(Qt::WA_StyledBackground);
  const bool selected = date == input_.selectedDay;
  // The selector keeps background and border to the cell itself; bare declarations would reach the
  // labels inside it.
  cell->setStyleSheet(
      QStringLiteral("#CalendarDayCell { background: %1; border: 1px solid %2; border-radius: 8px; }")
          .arg(selected ? palette::withOpacity(palette::white(), 0.06).name(QColor::HexArgb) : QStringLiteral("transparent"),
               selected ? calendar::accentColour().name()
                        : palette::withOpacity(palette::white(), 0.06).name(QColor::HexArgb)));
  auto* column = new QVBoxLayout(cell);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(2);
  auto* number = new QLabel(QString::number(date.day()), cell);
  number->setObjectName(QStringLiteral("CalendarDayNumber"));
  number->setFixedSize(22, 22);
  number->setAttribute(Qt::WA_TransparentForMouseEvents);
  number->setAlignment(Qt::AlignCenter);
  const bool today = date == DateTime::now().toQDateTime().date();
  number->setFont(themeFont(11, today ? 700 : 500));
  number->setStyleSheet(today ? QStringLiteral("color: white; background: %1; border-radius: 11px;")
                                    .arg(calendar::accentColour().name())
                              : QStringLiteral("color: white;"));
  column->addWidget(number);

  // Without an eventsOn callback the day simply shows no events.
  const QList<CalendarEventModel> events = input_.eventsOn ? input_.eventsOn(date) : QList<CalendarEventModel>();
  for (int i = 0; i < std::min<qsizetype>(events.size(), kChipsShown); ++i) column->addWidget(eventChip(events[i], cell));
  // Five events give three chips and "+2 more".
  if (events.size() > kChipsShown) {
    auto* more = new QLabel(QStringLiteral("+%1 more").arg(events.size() - kChipsShown), cell);
    more->setObjectName(QStringLiteral("CalendarMoreEvents"));
    more->setFont(themeFont(10));
    more->setAttribute(Qt::WA_TransparentForMouseEvents);
    more->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
    column->addWidget(more);
  }
  column->addStretch(1);
  return cell;
}

QWidget* MonthCalendar::eventChip(const CalendarEventModel& event, QWidget* parent) {
  auto* chip = new EventChip(event, input_.onEventTap, parent);
  chip->installEventFilter(this);
  return chip;
}

QWidget* MonthCalendar::cellFor(const QDate& date) const {
  for (QWidget* cell : findChildren<QWidget*>(QStringLiteral("CalendarDayCell"), Qt::FindDirectChildrenOnly))
    if (cell->property("date").toDate() == date) return cell;
  return nullptr;
}

// Moving left is a negative speed and leads to the next month, moving right to the previous one. A
// drag at or below the threshold changes nothing.
void MonthCalendar::endSwipe(double velocity) {
  if (velocity < -kSwipeSpeed && input_.onNextMonth) input_.onNextMonth();
  else if (velocity > kSwipeSpeed && input_.onPreviousMonth) input_.onPreviousMonth();
}

namespace {

// Shows the chips and the count of a day's cell only as far as they fit below its number.
void fitCell(QWidget* cell) {
  // Blank cells have no layout and are left alone. Otherwise heights are added up from the top: in
  // a cell 80 high, margins 8 and number 22 make 30, two chips of 18 with spacing 2 make 70, and a
  // third would need 90. Once one item does not fit, those after it are hidden too, even shorter
  // ones.
  auto* column = qobject_cast<QVBoxLayout*>(cell->layout());
  if (!column) return;
  const QMargins margins = column->contentsMargins();
  int used = margins.top() + margins.bottom();
  bool fits = true;
  for (int i = 0; i < column->count(); ++i) {
    QWidget* item = column->itemAt(i)->widget();
    // The stretch at the end is no widget.
    if (!item) continue;
    const int height = (item->minimumHeight() > 0 ? item->minimumHeight() : item->sizeHint().height()) +
                       (i > 0 ? column->spacing() : 0);
    fits = fits && used + height <= cell->height();
    if (fits) used += height;
    // The day number always shows; the rest only while there is room.
    if (i > 0) item->setVisible(fits);
  }
}

}  // namespace

// Returning false lets an event go on to its widget, true ends it here. Presses are only recorded,
// in global coordinates, so the distance does not depend on which widget was pressed.
bool MonthCalendar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && watched->property("date").isValid()) {
    fitCell(static_cast<QWidget*>(watched));
    return false;
  }
  if (event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    pressAt_ = mouse->globalPosition();
    pressTime_ = mouse->timestamp();
    return false;
  }
  if (event->type() != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  const double dx = mouse->globalPosition().x() - pressAt_.x();
  if (std::abs(dx) > 24) {
    // At least 1 ms, to avoid dividing by zero. A move of 60 pixels in 200 ms is 300 pixels per
    // second and turns the month; 100 pixels in a second is too slow, yet still no tap.
    const qint64 elapsed = std::max<qint64>(1, qint64(mouse->timestamp()) - pressTime_);
    endSwipe(dx * 1000.0 / elapsed);
    return true;  // a drag is no tap
  }
  auto* cell = qobject_cast<QWidget*>(watched);
  // A release on a chip passes on to its own handler, which reports the event instead of the day.
  if (!cell || cell->objectName() != QStringLiteral("CalendarDayCell")) return false;
  const QDate date = cell->property("date").toDate();
  // A blank cell yields an invalid date, so a tap on it has no effect.
  if (date.isValid() && input_.onDayTap) input_.onDayTap(date);
  return true;
}

}  // namespace tolvane

/*
 * Draws the controller's state as either a month grid or a day timeline, and turns taps into
 * controller calls or event sheets. The screen changes none of its views directly after a tap: the
 * controller updates its observables, and the watches set up in the constructor call render.
 * Rendering replaces the toolbar buttons and the content, except that an open timeline for the
 * same day is kept and only given new input. Back requests close the day view first and are
 * otherwise left to the rest of the application.
 */
#include "presentation/screens/calendar/calendar_screen.h"

#include "core/locales/translate.h"
#include "presentation/navigation/navigator.h"
#include "models/role_permissions.h"
#include "presentation/screens/calendar/calendar_controller.h"
#include "presentation/screens/calendar/calendar_layout.h"
#include "presentation/screens/calendar/day_timeline.h"
#include "presentation/screens/calendar/event_sheets.h"
#include "presentation/screens/calendar/month_calendar.h"
#include "presentation/screens/nav/drawer_page_shell.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/loading_indicator.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {
namespace {

// Looked up by month number minus one. The names are fixed English, like the dates dayView
// formats.
const QStringList kFullMonths = {"January", "February", "March", "April", "May", "June", "July", "August",
                                 "September", "October", "November", "December"};

constexpr char32_t kChevronLeft = 0xE5CB;

QToolButton* toolbarButton(const QString& name, char32_t icon, const QString& tip, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  button->setCursor(Qt::PointingHandCursor);
  button->setAutoRaise(true);
  // An icon of 0 means none; the today button uses that to show a number instead.
  if (icon) button->setIcon(icons::icon(icon, palette::white(), 22));
  return button;
}

QDateTime localNow() { return DateTime::now().toQDateTime(); }

}  // namespace

CalendarScreen::CalendarScreen(CalendarController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("CalendarScreen"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  heading_ = new QLabel(this);
  heading_->setObjectName(QStringLiteral("CalendarMonthTitle"));
  heading_->setFont(themeFont(20, 700));
  heading_->setStyleSheet(QStringLiteral("color: white; padding: 8px 16px 0 16px;"));
  column->addWidget(heading_);
  content_ = new QWidget(this);
  // A layout constructed with a widget installs itself there, so no pointer is kept and render
  // reaches it through content_->layout().
  new QVBoxLayout(content_);
  content_->layout()->setContentsMargins(0, 0, 0, 0);
  column->addWidget(content_, 1);

  // Made without a parent, unlike the heading and the content, as it does not belong to the
  // screen's own column.
  actions_ = new QWidget;
  actions_->setObjectName(QStringLiteral("CalendarActions"));
  new QHBoxLayout(actions_);
  actions_->layout()->setContentsMargins(0, 0, 0, 0);

  // Without the permission no button is made. createAt checks it again, because taps on an hour of
  // the timeline lead there too.
  if (userHasPermission(QStringLiteral("calendarevent.create"))) {
    auto* fab = new QPushButton;
    fab->setObjectName(QStringLiteral("CalendarAddEvent"));
    fab->setAccessibleName(translate(QStringLiteral("Create")));
    fab->setFixedSize(56, 56);
    fab->setCursor(Qt::PointingHandCursor);
    fab->setIcon(icons::icon(icons::add, palette::white(), 28));
    fab->setIconSize(QSize(28, 28));
    fab->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: 16px; border: none; }")
                           .arg(calendar::accentColour().name()));
    connect(fab, &QPushButton::clicked, this, [this] {
      // In the day view the new event goes on the day shown; in the month view it goes on today,
      // whatever day is selected. Both start from the current hour.
      const QDate day = controller_->dayViewOpen() ? controller_->selectedDay() : localNow().date();
      createAt(day, localNow().time().hour());
    });
    // A panel of its own over the page, not a control among the page's.
    fab_ = new QWidget;
    fab_->setObjectName(QStringLiteral("CalendarAddEventHolder"));
    auto* holder = new QVBoxLayout(fab_);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(fab);
  }

  // The list type is spelled out because the observables have different types and share only their
  // base class. A change to any of them redraws the screen from the controller's current values.
  for (const ObservableBase* source :
       std::initializer_list<const ObservableBase*>{&controller_->dayViewOpen, &controller_->loadingEvents,
                                                    &controller_->events, &controller_->visibleMonth,
                                                    &controller_->selectedDay, &controller_->scrollRequest})
    watch(source, this, [this] { render(); });
  render();
  // A mouse press is delivered to the child under the pointer, so the filter sits on the
  // application to see it wherever it lands. Qt removes the filter when the screen is destroyed.
  qApp->installEventFilter(this);
}

QWidget* CalendarScreen::buildPage(CalendarController* controller) {
  auto* screen = new CalendarScreen(controller);
  auto* page = new DrawerPageShell(screen, screen->floatingButton(), screen->actions());
  // The day view keeps the page from being left by a back request; the request closes the day view.
  watch(&controller->dayViewOpen, page, [page, controller] { Navigator::setBlocksBack(page, controller->dayViewOpen()); }, true);
  return page;
}

void CalendarScreen::render() {
  renderActions();
  const bool dayOpen = controller_->dayViewOpen();
  const QDate month = controller_->visibleMonth();
  heading_->setVisible(!dayOpen);
  heading_->setText(kFullMonths.value(month.month() - 1) + QStringLiteral(" ") + QString::number(month.year()));

  // The indicator shows only while there is nothing to display; a reload with events present
  // leaves them on screen.
  const bool loading = controller_->loadingEvents() && controller_->events.isEmpty();
  QLayout* box = content_->layout();
  if (dayOpen && !loading && timeline_) {
    // The open timeline keeps its scroll position; it takes the new inputs.
    const QDate day = controller_->selectedDay();
    // The tap handler captures the day by value, so an hour tapped creates an event on the day
    // this input was made for.
    timeline_->setInput({.day = day,
                         .events = controller_->eventsOn(day),
                         .onHourTap = [this, day](int hour) { createAt(day, hour); },
                         .onEventTap = [this](const CalendarEventModel& e) { editEvent(e); },
                         .scrollTarget = controller_->scrollTarget,
                         .scrollRequest = controller_->scrollRequest()});
    // The property names the day the view was built for. If it differs, the weekday and date above
    // the timeline are out of date too, so the whole day view is rebuilt below.
    if (timeline_->property("day").toDate() == day) return;
  }
  // takeAt hands over the layout item but does not delete the widget it holds, so both are
  // disposed of. The widget's deletion is deferred because render can run from a signal that one
  // of these widgets is still emitting.
  while (QLayoutItem* item = box->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();  // gone at once, though deleted only when the event loop next runs
      w->deleteLater();
    }
    delete item;
  }
  // The widgets behind these pointers are about to be deleted. Clearing both keeps a later render
  // from sending input to a discarded timeline.
  month_ = nullptr;
  timeline_ = nullptr;
  if (loading) {
    box->addWidget(new LoadingIndicator(36, calendar::accentColour(), content_));
  } else if (dayOpen) {
    box->addWidget(dayView());
  } else {
    box->addWidget(monthView());
  }
}

// Rebuilds the toolbar from scratch, often during a click on one of its own buttons: closing the
// day view from the back button gets here before that click has finished.
void CalendarScreen::renderActions() {
  auto* row = static_cast<QHBoxLayout*>(actions_->layout());
  while (QLayoutItem* item = row->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();  // gone at once, though deleted only when the event loop next runs
      w->deleteLater();
    }
    delete item;
  }
  // The back button belongs to the day view and the month arrows to the month view; the today
  // button is in both.
  const bool dayOpen = controller_->dayViewOpen();
  if (dayOpen) {
    auto* back =
        toolbarButton(QStringLiteral("CalendarBack"), icons::arrowBack, translate(QStringLiteral("Back")), actions_);
    connect(back, &QToolButton::clicked, this, [this] { controller_->closeDayView(); });
    row->addWidget(back);
  }
  auto* today = toolbarButton(QStringLiteral("CalendarToday"), 0, translate(QStringLiteral("today")), actions_);
  // The day number is read at each render, so after midnight it changes with the next redraw.
  today->setText(QString::number(localNow().date().day()));
  today->setStyleSheet(QStringLiteral("QToolButton { color: white; border: 1.5px solid white; border-radius: 6px;"
                                      " font-weight: 700; min-width: 22px; padding: 1px 3px; }"));
  connect(today, &QToolButton::clicked, this, [this] { controller_->goToToday(); });
  row->addWidget(today);
  if (!dayOpen) {
    auto* previous = toolbarButton(QStringLiteral("CalendarPreviousMonth"), kChevronLeft,
                                   translate(QStringLiteral("Previous month")), actions_);
    connect(previous, &QToolButton::clicked, this, [this] { controller_->showPreviousMonth(); });
    auto* next = toolbarButton(QStringLiteral("CalendarNextMonth"), icons::chevronRight,
                               translate(QStringLiteral("Next month")), actions_);
    connect(next, &QToolButton::clicked, this, [this] { controller_->showNextMonth(); });
    row->addWidget(previous);
    row->addWidget(next);
  }
}

QWidget* CalendarScreen::monthView() {
  // The grid gets a function rather than a list and asks for the events of each day it needs. A
  // tapped day is passed on as local midnight, so selectDay's conversion to local time keeps the
  // same date.
  month_ = new MonthCalendar({.month = controller_->visibleMonth(),
                              .selectedDay = controller_->selectedDay(),
                              .eventsOn = [this](const QDate& day) { return controller_->eventsOn(day); },
                              .onDayTap = [this](const QDate& day) { controller_->openDayView(QDateTime(day, QTime(0, 0))); },
                              .onEventTap = [this](const CalendarEventModel& e) { editEvent(e); },
                              .onPreviousMonth = [this] { controller_->showPreviousMonth(); },
                              .onNextMonth = [this] { controller_->showNextMonth(); }},
                             content_);
  return month_;
}

QWidget* CalendarScreen::dayView() {
  const QDate day = controller_->selectedDay();
  auto* view = new QWidget(content_);
  view->setObjectName(QStringLiteral("CalendarDayView"));
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 8, 16, 0);
  auto* badge = new QVBoxLayout;
  // The locale is fixed so that these names do not follow the system's language and stay in line
  // with the month heading.
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  auto* weekday = new QLabel(english.toString(day, QStringLiteral("ddd")), view);
  weekday->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
  weekday->setAlignment(Qt::AlignCenter);
  auto* number = new QLabel(QString::number(day.day()), view);
  number->setFixedSize(36, 36);
  number->setAlignment(Qt::AlignCenter);
  number->setFont(themeFont(16, 700));
  // Only today gets the accent colour. The radius of 18 is half the label's fixed side of 36,
  // which makes the background a circle.
  const bool today = day == localNow().date();
  number->setStyleSheet(QStringLiteral("color: white; border-radius: 18px; background: %1;")
                            .arg(today ? calendar::accentColour().name() : QStringLiteral("transparent")));
  badge->addWidget(weekday);
  badge->addWidget(number);
  header->addLayout(badge);
  header->addStretch(1);
  auto* full = new QLabel(english.toString(day, QStringLiteral("dddd, MMM d")), view);
  full->setObjectName(QStringLiteral("CalendarDayTitle"));
  full->setFont(themeFont(15, 600));
  full->setStyleSheet(QStringLiteral("color: white;"));
  header->addWidget(full);
  column->addLayout(header);
  auto* divider = new QWidget(view);
  divider->setFixedHeight(1);
  divider->setAttribute(Qt::WA_StyledBackground);
  // HexArgb keeps the opacity in the colour's text; the default form would drop it and draw a
  // solid white line.
  divider->setStyleSheet(QStringLiteral("background: %1;").arg(palette::withOpacity(palette::white(), 0.08).name(QColor::HexArgb)));
  column->addWidget(divider);
  // The scroll target and counter are passed along at construction, so a request made just before
  // this view was built reaches the new timeline too.
  timeline_ = new DayTimeline({.day = day,
                               .events = controller_->eventsOn(day),
                               .onHourTap = [this, day](int hour) { createAt(day, hour); },
                               .onEventTap = [this](const CalendarEventModel& e) { editEvent(e); },
                               .scrollTarget = controller_->scrollTarget,
                               .scrollRequest = controller_->scrollRequest()},
                              view);
  // render compares this with the selected day to decide whether the view can be kept. A timeline
  // built without it would be replaced at every render.
  timeline_->setProperty("day", day);
  column->addWidget(timeline_, 1);
  return view;
}

QCoro::Task<> CalendarScreen::createAt(QDate day, int hour) {
  if (!userHasPermission(QStringLiteral("calendarevent.create"))) co_return;
  // The screen may be destroyed while the type sheet is open, and controller_ may be read
  // afterwards only if it still exists.
  QPointer<CalendarScreen> self(this);
  const std::optional<CalendarEventType> type = co_await EventTypeSheet::show();
  // Dismissing the type sheet ends the creation without opening the second sheet.
  if (!type || !self) co_return;
  const QDateTime start(day, QTime(hour, 0));
  // The proposed length is one hour: hour 9 gives 9:00 to 10:00, and hour 23 ends at midnight on
  // the following day.
  const QDateTime end = start.addSecs(3600);
  co_await CreateEventSheet::show(controller_, start, end, *type);
}

// The event is taken by value because the coroutine outlives the tap: the view that passed it may
// be rebuilt while the sheet is open, and a reference would then dangle.
QCoro::Task<> CalendarScreen::editEvent(CalendarEventModel event) {
  const QDateTime start = event.eventStart.toLocal().toQDateTime();
  const QDateTime end = event.eventEnd.toLocal().toQDateTime();
  // Passing the event itself is what sets this call apart from the one in createAt, which leaves
  // that argument out.
  const std::optional<CalendarEventModel> existing = event;
  co_await CreateEventSheet::show(controller_, start, end, event.type, existing);
}

// The result tells whether the request was used up. In the month view it is false and nothing
// changes.
bool CalendarScreen::handleBack() {
  if (!controller_->dayViewOpen()) return false;
  controller_->closeDayView();
  return true;
}

bool CalendarScreen::eventFilter(QObject* watched, QEvent* event) {
  // Runs for every event in the application, so the type is tested first. The check for a widget
  // also makes the cast to QWidget below valid, and a hidden screen must not react to presses
  // meant for another page.
  if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType() || !isVisible()) return false;
  if (static_cast<QMouseEvent*>(event)->button() != Qt::BackButton) return false;
  // A press in another top-level window must not close the day view in this one.
  if (static_cast<QWidget*>(watched)->window() != window()) return false;
  // True stops the press here once it has closed the day view; false lets it go on to its
  // receiver.
  return handleBack();
}

}  // namespace tolvane

// The calendar page as the program opens it, against the backend double: the month grid, the day view, and
// the event sheets creating, updating and deleting events with the payloads the backend receives.
#include "core/clock.h"
#include "presentation/navigation/motion.h"
#include "presentation/navigation/navigator.h"
#include "data_sources/api_datasource.h"
#include "doubles/backend/backend_double.h"
#include "presentation/app_pages.h"
#include "presentation/root_view.h"
#include "presentation/screens/calendar/calendar_controller.h"
#include "presentation/screens/calendar/calendar_dialogs.h"
#include "presentation/screens/calendar/calendar_layout.h"
#include "presentation/screens/calendar/calendar_screen.h"
#include "presentation/screens/calendar/day_timeline.h"
#include "presentation/screens/calendar/event_sheets.h"
#include "presentation/screens/calendar/month_calendar.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/toast.h"
#include "services/calendar/calendar_reminder_service.h"
#include "services/messaging/messaging_environment.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace tolvane {
namespace {

using test::awaitSync;
using test::messagingAccount;
using test::waitUntil;

// Also the beginning of the path of a single event, which adds a slash and the event's id.
const QString kCalendarEventsPath = QStringLiteral("/api/organization/7/calendar-event");

// Opens the calendar through the program's own route inside a real window. The tests act on the
// widgets by their object names, or call the screen and its sheets directly, and then check three
// places: the controller's state, the toast, and the requests the backend double received. Flows
// that wait for the user are started without awaiting them, driven by clicks, and awaited at the
// end.
class CalendarScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("TZ", "UTC");
    motion::setEnabled(false);
    // Set before the page opens, which makes 10 March 2025 today and March the month shown first.
    // The time of 9:00 is also where the day view draws its current time line.
    clock->setNow(QDateTime(QDate(2025, 3, 10), QTime(9, 0), Qt::UTC));
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    Registry::instance().put<ApiDatasource>(new ApiDatasource(backend.config()), {}, RegistryScope::Process);
    // All four calendar permissions are given, since the tests create, change and delete events
    // through the page.
    env.signIn({messagingAccount(101, 7, "tok-avery-1",
                                 {QStringLiteral("calendarevent.read"), QStringLiteral("calendarevent.create"),
                                  QStringLiteral("calendarevent.update"), QStringLiteral("calendarevent.delete")})});
    window.resize(1100, 860);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    root = new RootView(&window);
    layout->addWidget(root);
    window.show();
    // The program's bindings and pages, without its start-up walk through the splash.
    initialBindings();
    // The routes must be defined before the push below can open one of them.
    defineAppPages(root->navigator());
    root->navigator().push(QStringLiteral("/calendar"));
    // Taken from the registry after the page is open, so the tests look at the registered
    // controller and not at one of their own.
    calendar = Registry::instance().find<CalendarController>();
    ASSERT_TRUE(calendar);
    // Without this wait a test could save or count events while the first loads are still running,
    // or find no colleagues to invite.
    ASSERT_TRUE(waitUntil([&] {
      return !calendar->loadingEvents() && !calendar->loadingColleagues() && !calendar->loadingContacts();
    }));
    screen = window.findChild<CalendarScreen*>();
    ASSERT_TRUE(screen);
  }
  // Pending events run first, while the widgets they may concern still exist. The root view with
  // its screen goes before the controller, and the datasource goes last.
  void TearDown() override {
    test::settleEvents();
    Toast::clear();
    delete root;
    Registry::instance().remove<CalendarController>();
    Registry::instance().remove<CalendarReminders>();
    Registry::instance().remove<ApiDatasource>();
  }

  // Makes an event in March 2025 that starts on the full hour, local time. The length is in
  // minutes: day 10, hour 8 and 90 minutes give 8:00 to 9:30. The type stays at the model's
  // default unless the test sets it.
  CalendarEventModel event(const char* title, int day, int hour, int minutes = 60) {
    CalendarEventModel e;
    e.title = QString::fromLatin1(title);
    e.eventStart = DateTime::fromQDateTime(QDateTime(QDate(2025, 3, day), QTime(hour, 0)));
    e.eventEnd = e.eventStart.addSeconds(minutes * 60);
    return e;
  }

  // The shown widget of that name: closed sheets and dialogs may linger hidden until they are deleted.
  template <typename T = QWidget>
  T* find(const char* name) {
    for (T* w : window.findChildren<T*>(QString::fromLatin1(name)))
      if (w->isVisible()) return w;
    // Null lets waitUntil poll for a widget that has yet to appear, and click() turns it into a
    // test failure.
    return nullptr;
  }
  // A failed ASSERT leaves only this helper and not the test that called it. Events are settled
  // after the click, so the caller sees its immediate effects; what needs the backend still has to
  // be waited for.
  void click(QWidget* widget) {
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    test::settleEvents();
  }
  QString toastTitle() {
    const auto t = Toast::current();
    return t ? t->title : QString();
  }
  // Runs through all requests and keeps the last match. The path is compared by its beginning, so
  // a PUT or DELETE with an event id counts too. Without a match the result is a null Json, which
  // the callers detect with is_object().
  Json lastRequest(const char* method) {
    Json found;
    for (const Json& r : backend.requests())
      if (r["method"] == method && QString::fromStdString(r["path"].get<std::string>()).startsWith(kCalendarEventsPath)) found = r;
    return found;
  }

  ScopedVirtualClock clock;
  test::BackendDouble backend;
  test::MessagingEnvironment env;
  QWidget window;
  RootView* root = nullptr;
  // The controller belongs to the registry and the screen to the widget tree under the root view;
  // the fixture only points at them.
  CalendarController* calendar = nullptr;
  CalendarScreen* screen = nullptr;
};

TEST_F(CalendarScreenTest, MonthGridAndDayView) {
  // Five events from 9:00 to 13:00 on the 4th. Each is awaited before the next, because the
  // controller refuses a save while another is running.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(awaitSync(calendar->createEvent(event("Busy", 4, 9 + i))));
  ASSERT_TRUE(awaitSync(calendar->createEvent(event("Three", 5, 9))));
  test::settleEvents();

  MonthCalendar* month = screen->monthCalendar();
  ASSERT_TRUE(month);
  // 1 March 2025 is a Saturday, so six cells come before it. With the 31 days that makes 37,
  // filled up to six whole weeks, or 42 cells.
  EXPECT_EQ(month->cellCount(), 42);
  EXPECT_EQ(find<QLabel>("CalendarMonthTitle")->text(), "March 2025");
  EXPECT_FALSE(month->cellFor(QDate(2025, 2, 28))) << "days of another month are blank";
  QWidget* busyDay = month->cellFor(QDate(2025, 3, 4));
  ASSERT_TRUE(busyDay);
  // A cell shows three chips at most here and sums up the rest: five events leave "+2 more".
  EXPECT_EQ(busyDay->findChildren<QWidget*>("CalendarEventChip").size(), 3);
  ASSERT_TRUE(busyDay->findChild<QLabel*>("CalendarMoreEvents"));
  EXPECT_EQ(busyDay->findChild<QLabel*>("CalendarMoreEvents")->text(), "+2 more");
  EXPECT_FALSE(month->cellFor(QDate(2025, 3, 5))->findChild<QLabel*>("CalendarMoreEvents"));

  // A slow swipe does nothing; a quick one to the left shows the next month.
  month->endSwipe(-200);
  EXPECT_EQ(calendar->visibleMonth(), QDate(2025, 3, 1));
  click(find("CalendarNextMonth"));
  EXPECT_EQ(calendar->visibleMonth(), QDate(2025, 4, 1));
  EXPECT_EQ(find<QLabel>("CalendarMonthTitle")->text(), "April 2025");
  // A quick swipe to the right goes one month back, from April to March. The month widget is asked
  // for again, since the shown month has changed since the first look.
  screen->monthCalendar()->endSwipe(300);
  EXPECT_EQ(calendar->visibleMonth(), QDate(2025, 3, 1));

  // A tap on the day number, above the chips.
  QTest::mouseClick(screen->monthCalendar()->cellFor(QDate(2025, 3, 4)), Qt::LeftButton, {}, QPoint(12, 12));
  test::settleEvents();
  ASSERT_TRUE(calendar->dayViewOpen());
  EXPECT_EQ(calendar->selectedDay(), QDate(2025, 3, 4));
  ASSERT_TRUE(screen->dayTimeline());
  // The day view places all five events, also the two the month cell only counted.
  EXPECT_EQ(screen->dayTimeline()->placed().size(), 5);

  // A back request closes the day view and keeps the page.
  QTest::mousePress(screen->dayTimeline()->canvas(), Qt::BackButton);
  test::settleEvents();
  EXPECT_FALSE(calendar->dayViewOpen());
  EXPECT_EQ(root->navigator().currentRoute(), "/calendar");
}

TEST_F(CalendarScreenTest, CreateEditAndDeleteAMeeting) {
  ASSERT_FALSE(calendar->colleagues.isEmpty());
  const TeamChatUserModel colleague = calendar->colleagues.value().first();

  // Closing the type sheet creates nothing.
  auto dismissed = screen->createAt(QDate(2025, 3, 12), 15);
  // The type sheet opens asynchronously after createAt has returned, so it has to be waited for.
  ASSERT_TRUE(waitUntil([&] { return find("EventTypeSheet") != nullptr; }));
  // Lays the overlay out now, so that the point clicked below is judged by final positions.
  root->overlay().relayout();
  QWidget* typeSheet = find("EventTypeSheet");
  // The click goes to the sheet's parent near its top left corner, outside the sheet itself, which
  // counts as dismissing it.
  QTest::mouseClick(typeSheet->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
  awaitSync(std::move(dismissed));
  EXPECT_FALSE(CreateEventSheet::current());

  // The whole flow, from the choice of type to the saved event, ends only when the sheets are
  // done. It is therefore held here and awaited after the click on Save.
  auto creating = screen->createAt(QDate(2025, 3, 12), 15);
  ASSERT_TRUE(waitUntil([&] { return find("EventTypeTile_meeting") != nullptr; }));
  click(find("EventTypeTile_meeting"));
  ASSERT_TRUE(waitUntil([&] { return CreateEventSheet::current() != nullptr; }));
  CreateEventSheet* sheet = CreateEventSheet::current();
  EXPECT_EQ(sheet->title(), "Create Meeting");
  EXPECT_EQ(sheet->draft().startDateTime(), QDateTime(QDate(2025, 3, 12), QTime(15, 0)));
  // A new event lasts one hour by default: tapping hour 15 gives 15:00 to 16:00.
  EXPECT_EQ(sheet->draft().endDateTime(), QDateTime(QDate(2025, 3, 12), QTime(16, 0)));

  // The name is checked before the members. Each refused save leaves the sheet open, so the same
  // sheet is used for the next try.
  awaitSync(sheet->save());
  EXPECT_EQ(toastTitle(), "Please enter name");
  // Written in lower case on purpose: the payload below must carry "Design review" with a capital.
  sheet->nameField()->setText(QStringLiteral("design review"));
  awaitSync(sheet->save());
  EXPECT_EQ(toastTitle(), "Please add at least one member");
  // Added, removed and added again: an odd number of toggles leaves the colleague invited, once.
  sheet->toggleMember(colleague);
  sheet->toggleMember(colleague);
  sheet->toggleMember(colleague);
  test::settleEvents();
  ASSERT_EQ(sheet->draft().members.size(), 1) << "one entry per person";
  click(find("CreateEventSave"));
  awaitSync(std::move(creating));
  EXPECT_FALSE(CreateEventSheet::current());
  EXPECT_EQ(toastTitle(), "Added to calendar");
  const Json created = lastRequest("POST");
  ASSERT_TRUE(created.is_object());
  EXPECT_EQ(created["json"]["title"], "Design review");
  EXPECT_EQ(created["json"]["type"], "meeting");
  // Local 15:00 is sent as 15:00 UTC only because SetUp fixes the zone to UTC.
  EXPECT_EQ(created["json"]["event_start"], "2025-03-12T15:00:00.000Z");
  EXPECT_EQ(created["json"]["event_end"], "2025-03-12T16:00:00.000Z");
  ASSERT_EQ(created["json"]["members"].size(), 1u);
  ASSERT_EQ(calendar->events.size(), 1);
  // A copy with the backend's id, which the path of the PUT request must end in.
  const CalendarEventModel stored = calendar->events.at(0);

  // Edited without a change of members: its own meeting does not make them busy.
  auto editing = screen->editEvent(stored);
  ASSERT_TRUE(waitUntil([&] { return CreateEventSheet::current() != nullptr; }));
  sheet = CreateEventSheet::current();
  EXPECT_EQ(sheet->title(), "Edit Meeting");
  EXPECT_TRUE(sheet->draft().hasMember(colleague.id));
  sheet->nameField()->setText(QStringLiteral("Design review, part 2"));
  click(find("CreateEventSave"));
  awaitSync(std::move(editing));
  EXPECT_EQ(toastTitle(), "Updated");
  const Json updated = lastRequest("PUT");
  ASSERT_TRUE(updated.is_object());
  EXPECT_EQ(updated["path"], (kCalendarEventsPath + "/" + stored.id).toStdString());
  EXPECT_EQ(updated["json"]["title"], "Design review, part 2");

  // Cancelling the confirmation keeps the event; confirming deletes it.
  auto deleting = screen->editEvent(calendar->events.at(0));
  ASSERT_TRUE(waitUntil([&] { return CreateEventSheet::current() != nullptr; }));
  click(find("CreateEventDelete"));
  ASSERT_TRUE(waitUntil([&] { return find("CalendarDialogCancel") != nullptr; }));
  // Cancelling closes only the confirmation. The editor stays open underneath, so Delete can be
  // clicked a second time.
  click(find("CalendarDialogCancel"));
  EXPECT_TRUE(CreateEventSheet::current());
  EXPECT_EQ(calendar->events.size(), 1);
  click(find("CreateEventDelete"));
  ASSERT_TRUE(waitUntil([&] { return find("CalendarDialogConfirm") != nullptr; }));
  click(find("CalendarDialogConfirm"));
  // Confirming ends the editing flow as well, so this wait returns without a separate close of the
  // sheet.
  awaitSync(std::move(deleting));
  EXPECT_EQ(toastTitle(), "Removed from calendar");
  EXPECT_TRUE(calendar->events.isEmpty());
  EXPECT_TRUE(lastRequest("DELETE").is_object());
}

// The editor of a stored meeting as the user sees it: chips as wide as their names, and the names the
// organisation knows (a stored event gives only the e-mail); a bin on Delete; the whole form in a window with
// room for it.
TEST_F(CalendarScreenTest, TheMeetingEditorShowsItsMembersByNameAndItsWholeForm) {
  ASSERT_FALSE(calendar->colleagues.isEmpty());
  const TeamChatUserModel colleague = calendar->colleagues.value().first();
  // The e-mail has to be there, since it is what the stored event shows in place of a name.
  // Without it the checks on the chip would prove nothing.
  ASSERT_TRUE(colleague.email && !colleague.email->isEmpty());
  CalendarEventModel meeting = event("Planning", 12, 15);
  meeting.type = CalendarEventType::meeting;
  meeting.members = {colleague};
  ASSERT_TRUE(awaitSync(calendar->createEvent(meeting)));
  ASSERT_EQ(calendar->events.size(), 1);
  ASSERT_EQ(calendar->events.at(0).members.size(), 1);
  ASSERT_EQ(calendar->events.at(0).members.first().name, *colleague.email) << "the backend keeps no names";

  auto editing = screen->editEvent(calendar->events.at(0));
  ASSERT_TRUE(waitUntil([&] { return CreateEventSheet::current() != nullptr; }));
  CreateEventSheet* sheet = CreateEventSheet::current();
  // The chip and the form are measured below, so their layout has to be finished first.
  test::settleEvents();
  auto* chip = find<QPushButton>("CreateEventMemberChip");
  ASSERT_TRUE(chip);
  // Only the beginning is compared, which leaves room for more text after the name.
  EXPECT_TRUE(chip->text().startsWith(colleague.name)) << chip->text().toStdString();
  EXPECT_FALSE(chip->text().contains(*colleague.email));
  EXPECT_LT(chip->width(), sheet->form()->width() / 2) << "as wide as the name, not the row";

  auto* remove = find<QPushButton>("CreateEventDelete");
  ASSERT_TRUE(remove);
  // Rendered with the same glyph, colour and size as the button should use, so the images are
  // equal only if the button shows this very icon.
  const QImage bin = icons::icon(icons::deleteOutline, palette::error(), 18).pixmap(18).toImage();
  EXPECT_EQ(remove->icon().pixmap(18).toImage(), bin) << "a bin, not a close mark";
  // The footer's buttons stand level: the primary button's face is the top 48 of its box, above its glow.
  auto* cancel = find<QPushButton>("CreateEventCancel");
  auto* update = find<QWidget>("CreateEventSave");
  ASSERT_TRUE(cancel && update);
  // Tops are compared and not heights, because the box of the primary button also holds its glow.
  EXPECT_EQ(cancel->geometry().top(), update->geometry().top());
  EXPECT_EQ(remove->geometry().top(), update->geometry().top());

  auto* scroll = sheet->findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);
  // A scroll bar whose maximum is 0 has nothing to scroll, so the whole form is visible.
  EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "the form fits, nothing to scroll";
  EXPECT_GE(scroll->height(), sheet->form()->sizeHint().height());
  // The sheet may take at most 92 per cent of the root view's height: for 860 pixels that is 791.
  EXPECT_LE(sheet->height(), int(root->height() * 0.92));
  // Closing without saving ends the flow, which is then awaited so that it does not run on into
  // TearDown.
  sheet->close();
  awaitSync(std::move(editing));
}

// The sheet follows its form: a row of member chips that comes with the first invited colleague grows the
// sheet into the free height instead of pushing the colleagues' list under the footer.
TEST_F(CalendarScreenTest, TheEditorGrowsWithItsFormIntoTheFreeHeight) {
  ASSERT_FALSE(calendar->colleagues.isEmpty());
  auto creating = screen->createAt(QDate(2025, 3, 12), 15);
  ASSERT_TRUE(waitUntil([&] { return find("EventTypeTile_meeting") != nullptr; }));
  click(find("EventTypeTile_meeting"));
  ASSERT_TRUE(waitUntil([&] { return CreateEventSheet::current() != nullptr; }));
  CreateEventSheet* sheet = CreateEventSheet::current();
  test::settleEvents();
  auto* scroll = sheet->findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);
  ASSERT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "the new form fits";
  const int before = sheet->height();
  // The later growth can be seen only if the sheet is not already near its limit. At a root height
  // of 860 it must start below 791 - 60 = 731 pixels.
  ASSERT_LT(before, int(root->height() * 0.92) - 60) << "room to grow";

  // The first member brings the row of chips, which makes the form taller.
  sheet->toggleMember(calendar->colleagues.value().first());
  test::settleEvents();
  ASSERT_TRUE(find("CreateEventMemberChip"));
  EXPECT_GT(sheet->height(), before);
  EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "the colleagues' list stays in sight";
  // The sheet grows upwards: its top edge moves while its bottom stays on the parent's.
  EXPECT_EQ(sheet->geometry().bottom(), sheet->parentWidget()->rect().bottom()) << "still standing on the bottom edge";
  sheet->close();
  awaitSync(std::move(creating));
}

// Hours, minutes and the half of the day are each one tap; the minutes take on the first.
TEST_F(CalendarScreenTest, TheTimePickerTakesEachTap) {
  // The hour is a row and not a clock hour: row 2 is 3 o'clock and row 11 is 12. So row 11 with AM
  // and minute 5 gives 0:05, and row 11 with PM and minute 15 gives 12:15. Minute rows equal their
  // minutes.
  struct Case {
    const char* name;
    QTime initial;
    int hour, minute;  // rows tapped: hour 1 is row 0
    const char* period;
    QTime expected;
  };
  const Case cases[] = {
      {"afternoon", QTime(9, 0), 2, 45, "PM", QTime(15, 45)},
      {"midnight", QTime(13, 30), 11, 5, "AM", QTime(0, 5)},
      {"noon", QTime(8, 15), 11, 15, "PM", QTime(12, 15)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto picking = pickCalendarTime(c.initial);
    ASSERT_TRUE(waitUntil([&] { return find("CalendarTimePickerMinutes") != nullptr; }));
    test::settleEvents();
    // The row is scrolled into view first, because visualItemRect gives its place in the viewport,
    // and a click on a row outside it would miss.
    const auto tap = [&](const char* list, int row) {
      auto* view = find<QListWidget>(list);
      ASSERT_TRUE(view);
      view->scrollToItem(view->item(row));
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(view->item(row)).center());
      test::settleEvents();
    };
    // The minutes are tapped first, so the later taps on the hour and the half of the day must not
    // undo them.
    tap("CalendarTimePickerMinutes", c.minute);
    tap("CalendarTimePickerHours", c.hour);
    tap("CalendarTimePickerPeriod", QString::fromLatin1(c.period) == QLatin1String("PM") ? 1 : 0);
    // The label shows the hour without a leading zero and the minutes with two digits, as in "3:45
    // PM" or "12:05 AM".
    EXPECT_EQ(find<QLabel>("CalendarTimePickerValue")->text(),
              QStringLiteral("%1:%2 %3").arg(c.hour + 1).arg(c.minute, 2, 10, QLatin1Char('0')).arg(QLatin1String(c.period)));
    click(find("CalendarDialogConfirm"));
    EXPECT_EQ(awaitSync(std::move(picking)), c.expected);
  }
}

// The picker opens with the time it was given in the middle of each column that can scroll that far.
TEST_F(CalendarScreenTest, TheTimePickerOpensOnItsTimeInTheMiddle) {
  auto picking = pickCalendarTime(QTime(15, 30));
  ASSERT_TRUE(waitUntil([&] { return find("CalendarTimePickerMinutes") != nullptr; }));
  test::settleEvents();
  for (const char* name : {"CalendarTimePickerHours", "CalendarTimePickerMinutes"}) {
    SCOPED_TRACE(name);
    auto* view = find<QListWidget>(name);
    ASSERT_TRUE(view && view->currentItem());
    // Both centres are in viewport coordinates, so equal heights mean that the current row stands
    // exactly in the middle.
    EXPECT_EQ(view->visualItemRect(view->currentItem()).center().y(), view->viewport()->rect().center().y());
  }
  click(find("CalendarDialogCancel"));
  // A cancelled picker yields no time at all, not the one it was opened with.
  EXPECT_FALSE(awaitSync(std::move(picking)));
}

// The current time passes behind an event block, never through its title; beside the blocks it shows.
TEST_F(CalendarScreenTest, TheCurrentTimeRunsBehindTheEvents) {
  // Runs from 8:00 to 9:30 on the day the clock stands at 9:00, so the current time falls inside
  // the block.
  ASSERT_TRUE(awaitSync(calendar->createEvent(event("Stand-up with a long title", 10, 8, 90))));
  calendar->openDayView(QDateTime(QDate(2025, 3, 10), QTime(0, 0)));
  test::settleEvents();
  DayTimeline* timeline = screen->dayTimeline();
  ASSERT_TRUE(timeline);
  ASSERT_EQ(timeline->placed().size(), 1);
  QWidget* canvas = timeline->canvas();
  // The check is made on the drawn pixels, since only they show what lies in front.
  const QImage image = canvas->grab().toImage();
  const int y = int(calendar::timeLineY(QTime(9, 0)));
  const QRectF block = calendar::blockRect(timeline->placed().first(), canvas->width());
  // Makes sure that the line's height really falls within the block. Otherwise finding no accent
  // colour there would prove nothing.
  ASSERT_TRUE(block.contains(QPointF(block.center().x(), y)));
  // Counts the pixels of exactly the accent colour in three rows around the line, which allows for
  // a row of rounding. The right end is not included, and the mask leaves the alpha value out of
  // the comparison.
  const auto accentIn = [&](int fromX, int toX) {
    int hits = 0;
    for (int x = fromX; x < toX; ++x)
      for (int dy = -1; dy <= 1; ++dy)
        if ((image.pixel(x, y + dy) & 0xFFFFFF) == (calendar::accentColour().rgb() & 0xFFFFFF)) ++hits;
    return hits;
  };
  // Shows that the line is drawn at all, so the zero below cannot come from a missing line.
  EXPECT_GT(accentIn(60, 66), 0) << "the line left of the block";
  // Two pixels on each side are left out, so the block's own edges do not count.
  EXPECT_EQ(accentIn(int(block.left()) + 2, int(block.right()) - 2), 0) << "nothing of it across the block";
}

}  // namespace
}  // namespace tolvane

// The calendar controller against the backend double, in a window with the real root view, so that its
// error toasts and the reminders' toasts are the ones the program shows.
#include "core/clock.h"
#include "presentation/navigation/motion.h"
#include "data_sources/api_datasource.h"
#include "doubles/backend/backend_double.h"
#include "presentation/root_view.h"
#include "presentation/screens/calendar/calendar_controller.h"
#include "presentation/widgets/toast.h"
#include "services/calendar/calendar_reminder_service.h"
#include "services/contacts/contacts_service.h"
#include "services/messaging/messaging_environment.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <QVBoxLayout>

namespace tolvane {
namespace {

using test::awaitSync;
using test::messagingAccount;
using test::waitUntil;

// Organisation 7 is the one SetUp signs in to, so requests of the controller land on this path.
// Scripts and request counts both use it.
const std::string kCalendarPath = "/api/organization/7/calendar-event";

// The literal must be a valid date, since the parsed result is dereferenced at once. The local
// form equals the UTC one only because SetUp sets the zone to UTC: "2025-03-04T14:00:00Z" then
// reads 2:00 PM in a toast.
DateTime at(const char* isoUtc) { return DateTime::parse(QString::fromLatin1(isoUtc))->toLocal(); }

// Sets no name, so a name that shows up in a toast was found by the controller and not taken from
// the invited member.
TeamChatUserModel member(qint64 id, const char* email = "") {
  TeamChatUserModel m;
  m.id = id;
  m.email = QString::fromLatin1(email);
  return m;
}

class CalendarControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the first local time is made. The expected toast texts, such as 2:00 PM for
    // 14:00Z, depend on it.
    qputenv("TZ", "UTC");
    motion::setEnabled(false);
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    // The datasource has to be registered before open() makes a controller, whose first loads go
    // to the backend double.
    Registry::instance().put<ApiDatasource>(new ApiDatasource(backend.config()), {}, RegistryScope::Process);
    env.signIn({messagingAccount(101, 7, "tok-avery-1", {QStringLiteral("calendarevent.read")})});
    window.resize(1280, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    root = new RootView(&window);
    layout->addWidget(root);
    window.show();
  }
  // The controller goes first, while the toasts, the root view and the datasource it works with
  // still exist. The root view is deleted by hand before the window, which then no longer has it
  // as a child to delete.
  void TearDown() override {
    // Null when a test ends before open(), and deleting null does nothing.
    delete controller;
    Registry::instance().remove<CalendarReminders>();
    Toast::clear();
    delete root;
    Registry::instance().remove<ApiDatasource>();
  }

  // A controller whose first loads have ended.
  CalendarController& open() {
    // The fixture keeps the only pointer for TearDown to delete, so a test calls open() once.
    // Clock settings and backend data meant for the first loads must be in place before that call.
    controller = new CalendarController;
    // An EXPECT and not an ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(waitUntil([&] {
      return !controller->loadingEvents() && !controller->loadingColleagues() && !controller->loadingContacts();
    }));
    return *controller;
  }

  // Joins title and message so that one comparison covers both. A toast without a message ends in
  // the separator, as in "Something went wrong | ", while no toast at all gives an empty string.
  QString toastText() {
    const auto t = Toast::current();
    return t ? t->title + QStringLiteral(" | ") + t->message : QString();
  }

  // Members are destroyed in reverse order, so the virtual clock outlives the backend double, the
  // signed-in environment and the window.
  ScopedVirtualClock clock;
  test::BackendDouble backend;
  test::MessagingEnvironment env;
  QWidget window;
  RootView* root = nullptr;
  CalendarController* controller = nullptr;
};

// Asks twice for the same span and people but gets two different answers: first the double's own,
// built from the stored meeting, then the scripted one with its blank texts.
TEST_F(CalendarControllerTest, BusyMembersAreNamedInTheToast) {
  CalendarController& calendar = open();
  ASSERT_EQ(calendar.colleagues.size(), 2) << "the organisation's other users";
  CalendarEventModel review;
  review.type = CalendarEventType::meeting;
  review.title = QStringLiteral("Design review");
  review.eventStart = at("2025-03-04T14:00:00Z");
  review.eventEnd = at("2025-03-04T15:00:00Z");
  // Member 304 is now busy from 14:00 to 15:00, which the span asked for below, 14:30 to 16:00,
  // overlaps by half an hour.
  review.members = {member(304)};
  ASSERT_TRUE(awaitSync(calendar.createEvent(review)));
  // Removes what the save may have shown, so the next text read comes from the availability check.
  Toast::clear();

  const QList<TeamChatUserModel> invited{member(304), member(303), member(17)};
  // The "after" entry names the same path, so the first check still gets the double's own answer
  // and the second gets this one. The e-mail and the title hold only spaces: blank texts must
  // count as absent and give way to "User 17" and "Meeting". Member 303 has no meetings and must
  // not be named.
  backend.script({{"path", kCalendarPath + "/member-availability"}, {"after", kCalendarPath + "/member-availability"},
                  {"status", 200},
                  {"json", {{"data", {{{"user_id", 17}, {"email", "  "},
                                       {"meetings", {{{"id", 5}, {"title", " "}, {"event_start", "2025-03-04T14:00:00Z"}}}}},
                                      {{"user_id", 303}, {"meetings", Json::array()}}}}}}});
  EXPECT_FALSE(awaitSync(calendar.ensureMeetingMembersAvailable(at("2025-03-04T14:30:00Z"), at("2025-03-04T16:00:00Z"),
                                                                 invited, std::nullopt)));
  EXPECT_EQ(toastText(), "Members unavailable | Eli Brooks · Design review (2:00 PM)");
  EXPECT_EQ(Toast::current()->durationMs, 6000);
  EXPECT_EQ(Toast::current()->variant, ToastVariant::warning);

  EXPECT_FALSE(awaitSync(calendar.ensureMeetingMembersAvailable(at("2025-03-04T14:30:00Z"), at("2025-03-04T16:00:00Z"),
                                                                 invited, std::nullopt)));
  EXPECT_EQ(toastText(), "Members unavailable | User 17 · Meeting (2:00 PM)") << "no name, no e-mail, no title";

  // Two calls follow and the count may rise by one only: the empty list is answered without a
  // request, the second call sends its own.
  const auto before = backend.requests().size();
  EXPECT_TRUE(awaitSync(calendar.ensureMeetingMembersAvailable(at("2025-03-04T14:30:00Z"), at("2025-03-04T16:00:00Z"),
                                                                {}, std::nullopt)));
  // Starts an hour after the stored meeting ends at 15:00, so member 304 is free.
  EXPECT_TRUE(awaitSync(calendar.ensureMeetingMembersAvailable(at("2025-03-04T16:00:00Z"), at("2025-03-04T17:00:00Z"),
                                                                {member(304)}, std::nullopt)));
  EXPECT_EQ(backend.requests().size(), before + 1) << "an empty member list asks nothing";
}

// Callbacks are made for saved contacts: the calendar offers the same directory the contacts area shows.
TEST_F(CalendarControllerTest, CallbacksOfferTheOrganisationsContacts) {
  // The three contacts must be in the double before open(), since the controller loads them at its
  // start.
  backend.control("POST", QStringLiteral("/messaging/contacts"), {{"org", 7}, {"demo", 3}});
  CalendarController& c = open();
  EXPECT_EQ(c.contacts.value().size(), 3);
  for (const ContactModel& contact : c.contacts.value()) EXPECT_FALSE(contact.name.isEmpty());
  // The directory belongs to the shared service and not to the fixture, so TearDown would leave it
  // filled for a later test.
  ContactsService::instance().clearDirectory();
}

TEST_F(CalendarControllerTest, DaysMonthsAndTheDayView) {
  // Set before open(), because the controller takes its first selected day from the clock. The
  // visible month is held as its first day, here 1 December.
  clock->setNow(QDateTime(QDate(2025, 12, 10), QTime(9, 0), Qt::UTC));
  CalendarController& calendar = open();
  EXPECT_EQ(calendar.selectedDay(), QDate(2025, 12, 10));
  EXPECT_EQ(calendar.visibleMonth(), QDate(2025, 12, 1));
  calendar.showNextMonth();
  EXPECT_EQ(calendar.visibleMonth(), QDate(2026, 1, 1));
  // Two steps back from January 2026 cross the year again and end in November 2025.
  calendar.showPreviousMonth();
  calendar.showPreviousMonth();
  EXPECT_EQ(calendar.visibleMonth(), QDate(2025, 11, 1));
  EXPECT_EQ(calendar.selectedDay(), QDate(2025, 12, 10)) << "month steps keep the selected day";

  // Selecting a day drops the time and, unlike a month step, moves both the selected day and the
  // visible month.
  calendar.selectDay(QDateTime(QDate(2025, 3, 15), QTime(14, 30)));
  EXPECT_EQ(calendar.selectedDay(), QDate(2025, 3, 15));
  EXPECT_EQ(calendar.visibleMonth(), QDate(2025, 3, 1));
  calendar.goToToday();
  EXPECT_EQ(calendar.selectedDay(), QDate(2025, 12, 10));
  EXPECT_FALSE(calendar.dayViewOpen());

  CalendarEventModel late;
  late.title = QStringLiteral("Late shift");
  late.eventStart = at("2025-12-11T23:30:00Z");
  late.eventEnd = at("2025-12-12T01:00:00Z");
  // A copy, so it keeps the end at 01:00 on the 12th. It is saved after the late event but starts
  // before it, which shows that eventsOn orders by start and not by time of saving.
  CalendarEventModel early = late;
  early.title = QStringLiteral("Early call");
  early.eventStart = at("2025-12-11T08:00:00Z");
  // Opened on the 1st, so that a selected day of the 11th can only come from the save.
  calendar.openDayView(QDateTime(QDate(2025, 12, 1), QTime(8, 0)));
  ASSERT_TRUE(awaitSync(calendar.createEvent(late)));
  EXPECT_EQ(calendar.selectedDay(), QDate(2025, 12, 11)) << "the day view follows the saved event";
  EXPECT_EQ(calendar.scrollRequest(), 1);
  ASSERT_TRUE(awaitSync(calendar.createEvent(early)));
  QStringList onDay;
  for (const CalendarEventModel& e : calendar.eventsOn(QDate(2025, 12, 11))) onDay << e.title;
  EXPECT_EQ(onDay, (QStringList{"Early call", "Late shift"}));
  EXPECT_TRUE(calendar.eventsOn(QDate(2025, 12, 12)).isEmpty()) << "an event belongs to the day it starts";

  // With the day view open, going to today changes the day from the 11th to the 10th and leaves
  // the view open.
  calendar.goToToday();
  EXPECT_TRUE(calendar.dayViewOpen());
  EXPECT_EQ(calendar.selectedDay(), QDate(2025, 12, 10));
  calendar.closeDayView();
  EXPECT_EQ(calendar.selectedDay(), QDate(2025, 12, 10));
}

TEST_F(CalendarControllerTest, OneSaveAtATime) {
  CalendarController& calendar = open();
  CalendarEventModel task;
  task.title = QStringLiteral("Report");
  task.eventStart = at("2025-03-04T14:00:00Z");
  task.eventEnd = at("2025-03-04T15:00:00Z");
  // The delay keeps the first save under way while the second is tried.
  backend.script({{"path", kCalendarPath}, {"method", "POST"}, {"delay_ms", 300}, {"status", 200},
                  {"json", {{"data", {{"id", 900}}}}}});
  // Not awaited yet: the saving flag must already be up when the call returns.
  auto first = calendar.createEvent(task);
  EXPECT_TRUE(calendar.saving());
  EXPECT_FALSE(awaitSync(calendar.createEvent(task)));
  EXPECT_TRUE(awaitSync(std::move(first)));
  EXPECT_FALSE(calendar.saving());
  int posts = 0;
  // Loads of the events use the same path, so only the POST requests are counted.
  for (const Json& r : backend.requestsTo(QString::fromStdString(kCalendarPath))) posts += r["method"] == "POST";
  EXPECT_EQ(posts, 1) << "the second save sent nothing";
  ASSERT_EQ(calendar.events.size(), 1);
  // The numeric id of the reply is kept as text.
  EXPECT_EQ(calendar.events.at(0).id, "900");
}

TEST_F(CalendarControllerTest, AnEventWithoutABackendIdIsNotDeleted) {
  CalendarController& calendar = open();
  CalendarEventModel task;
  task.title = QStringLiteral("Report");
  task.eventStart = at("2025-03-04T14:00:00Z");
  task.eventEnd = at("2025-03-04T15:00:00Z");
  task.id = QStringLiteral("1741096800000000");
  // The reply reports success but carries no id, so the controller keeps the event and marks its
  // id as temporary.
  backend.script({{"path", kCalendarPath}, {"method", "POST"}, {"status", 200}, {"json", {{"success", true}}}});
  ASSERT_TRUE(awaitSync(calendar.createEvent(task)));
  const CalendarEventModel kept = calendar.events.at(0);
  EXPECT_TRUE(kept.temporaryId);
  // Forgets the requests of the first loads and the save, so the zero below speaks for the delete
  // and the second save alone.
  backend.clearRequests();

  EXPECT_FALSE(awaitSync(calendar.deleteEvent(kept)));
  EXPECT_FALSE(awaitSync(calendar.saveEvent(kept)));
  EXPECT_EQ(toastText(), "Something went wrong | ");
  EXPECT_EQ(backend.requests().size(), 0u) << "its id names no stored event";
  EXPECT_EQ(calendar.events.size(), 1);
}

TEST_F(CalendarControllerTest, AFailedLoadKeepsTheEventsShown) {
  CalendarController& calendar = open();
  CalendarEventModel task;
  task.title = QStringLiteral("Report");
  task.eventStart = at("2025-03-04T14:00:00Z");
  task.eventEnd = at("2025-03-04T15:00:00Z");
  ASSERT_TRUE(awaitSync(calendar.createEvent(task)));
  // Scripted after open(), so the first load succeeds and only the reload fails.
  backend.script({{"path", kCalendarPath}, {"method", "GET"}, {"status", 503},
                  {"json", {{"message", "Calendar is resting"}}}});
  awaitSync(calendar.loadEvents());
  EXPECT_EQ(toastText(), "Calendar is resting | ") << "the backend's own text";
  EXPECT_EQ(calendar.events.size(), 1);
  // The loading flag must also fall after a failure.
  EXPECT_FALSE(calendar.loadingEvents());
}

TEST_F(CalendarControllerTest, RemindersDueTogetherShareTheProgramsToast) {
  // The starts below are given in minutes from now, so the virtual clock is brought to the real
  // time first.
  clock->setNow(QDateTime::currentDateTimeUtc());
  // The half minutes leave room for the time the test itself takes: 3.5 shows as 3 min and 4.5 as
  // 4 min. Report is given second but starts first and leads the toast. The event 1440 minutes
  // away is loaded but not announced.
  backend.control("POST", QStringLiteral("/calendar/events"),
                  {{"organization_id", 7},
                   {"events", {{{"type", "meeting"}, {"title", "Stand-up"}, {"start_in_minutes", 4.5}},
                               {{"type", "task"}, {"title", "Report"}, {"start_in_minutes", 3.5}},
                               {{"type", "task"}, {"title", "Tomorrow"}, {"start_in_minutes", 1440}}}}});
  CalendarController& calendar = open();
  ASSERT_EQ(calendar.events.size(), 3);
  const auto toast = Toast::current();
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->title, "Upcoming event");
  EXPECT_EQ(toast->message, "Report (Task) starts in 3 min\nStand-up (Meeting) starts in 4 min");
  EXPECT_EQ(toast->tag, "calendar-reminder");
  EXPECT_EQ(toast->durationMs, std::nullopt) << "sticky";

  CalendarReminderService::instance().clear();
  // The toast is looked at only after the clock has moved on from the clearing.
  clock->advance(1'000);
  EXPECT_FALSE(Toast::current()) << "sign-out takes the reminder away";
}

}  // namespace
}  // namespace tolvane

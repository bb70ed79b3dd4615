// The reminders on the virtual clock: the two announcement windows, the 30-second check, reminders due
// together, moved and removed events, and clearing.
#include "core/clock.h"
#include "services/calendar/calendar_reminder_service.h"
#include "services/messaging/messaging_environment.h"
#include "support/seam_stand_ins.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::messagingAccount;

struct ShownToast {
  QString title;
  QString message;
  QString tag;
};

// Writes into lists that belong to the fixture through raw pointers, so it must not be used once
// the fixture's members are gone.
class RecordingToasts : public tolvane::test::StandInToasts {
 public:
  explicit RecordingToasts(std::vector<ShownToast>* shown, QStringList* hidden) : shown_(shown), hidden_(hidden) {}
  void stickyInfo(const QString& title, const QString& message, const QString& tag) override {
    shown_->push_back({title, message, tag});
  }
  void hideTag(const QString& tag) override { *hidden_ << tag; }

 private:
  std::vector<ShownToast>* shown_;
  QStringList* hidden_;
};

class CalendarReminderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected texts hold wall-clock times such as 12:00 PM, so the zone is fixed before any
    // event time is made.
    qputenv("TZ", "UTC");
    Registry::instance().put<ToastPresenter>(new RecordingToasts(&shown, &hidden), {}, RegistryScope::Process);
    env.signIn({messagingAccount(101, 7, "tok-avery-1", {QStringLiteral("calendarevent.read")})});
  }
  void TearDown() override {
    // Its timer runs on this test's clock.
    Registry::instance().remove<CalendarReminders>();
    // The recorder points into shown and hidden, so it leaves the registry while both still exist.
    Registry::instance().remove<ToastPresenter>();
  }

  // An event starting `offsetMs` from now (negative: already begun).
  CalendarEventModel event(const char* id, const char* title, qint64 offsetMs,
                           CalendarEventType type = CalendarEventType::meeting) {
    CalendarEventModel e;
    e.id = QString::fromLatin1(id);
    e.title = QString::fromLatin1(title);
    e.type = type;
    // The offset is in milliseconds and the call takes microseconds: 290'000 becomes 290,000,000,
    // which is 4 min 50 s.
    e.eventStart = DateTime::now().addMicroseconds(offsetMs * 1000);
    e.eventEnd = e.eventStart.addSeconds(1800);
    return e;
  }

  QStringList messages() const {
    QStringList out;
    for (const ShownToast& t : shown) out << t.title + QStringLiteral(" | ") + t.message;
    return out;
  }

  // Members are built in this order and destroyed in reverse, so the virtual clock is in place
  // before the environment and the service, and outlives the environment.
  ScopedVirtualClock clock;
  test::MessagingEnvironment env;
  std::vector<ShownToast> shown;
  QStringList hidden;
  // Each test gets a new fixture, so instance() is asked again after the previous TearDown removed
  // CalendarReminders.
  CalendarReminderService& reminders = CalendarReminderService::instance();
};

TEST_F(CalendarReminderTest, AnnouncementWindows) {
  struct Case {
    const char* name;
    qint64 offsetMs;
    QString expected;  // empty: nothing is shown
  };
  // Minutes are rounded down but not below 1: 290 s gives 4 and 30 s gives 1. The first window
  // includes 300 s exactly and excludes 301 s. The second runs from the start until just under 60
  // s late.
  const Case cases[] = {
      {"4:50 before", 290'000, "Upcoming event | Stand-up (Meeting) starts in 4 min"},
      {"exactly 5 min before", 300'000, "Upcoming event | Stand-up (Meeting) starts in 5 min"},
      {"30 s before", 30'000, "Upcoming event | Stand-up (Meeting) starts in 1 min"},
      {"5 min and 1 s before", 301'000, ""},
      {"at the start", 0, "Event starting | Stand-up (Meeting) · 12:00 PM"},
      {"59 s late", -59'000, "Event starting | Stand-up (Meeting) · 11:59 AM"},
      {"60 s late", -60'000, ""},
  };
  for (const Case& c : cases) {
    shown.clear();
    reminders.syncEvents({event("7", "Stand-up", c.offsetMs)});
    EXPECT_EQ(messages(), c.expected.isEmpty() ? QStringList() : QStringList{c.expected}) << c.name;
    for (const ShownToast& t : shown) EXPECT_EQ(t.tag, "calendar-reminder") << c.name;
    // The cases share the id 7, so the list is emptied to let the next one arrive as a new event.
    reminders.syncEvents({});
  }
}

TEST_F(CalendarReminderTest, ChecksEveryThirtySecondsOnTheClock) {
  // The event starts at 12:06 on a clock that stands at 12:00. The check at 12:00:30 is still too
  // early, and the one at 12:01:00 is exactly 5 minutes ahead.
  reminders.syncEvents({event("7", "Call Jordan", 6 * 60'000, CalendarEventType::callback)});
  EXPECT_TRUE(shown.empty());
  clock->advance(30'000);
  EXPECT_TRUE(shown.empty()) << "5:30 away";
  clock->advance(30'000);
  EXPECT_EQ(messages(), QStringList{"Upcoming event | Call Jordan (Callback) starts in 5 min"});
  // This moves to 12:05:30. Nine more checks fell inside the first window without a second toast.
  // The next step lands on 12:06:00 and opens the start window.
  clock->advance(4 * 60'000 + 30'000);
  EXPECT_EQ(messages().size(), 1) << "announced once per window";
  clock->advance(30'000);
  EXPECT_EQ(messages().size(), 2);
  EXPECT_EQ(messages().back(), "Event starting | Call Jordan (Callback) · 12:06 PM");
  clock->advance(10 * 60'000);
  EXPECT_EQ(messages().size(), 2);
}

TEST_F(CalendarReminderTest, RemindersDueTogetherAreAllShown) {
  // The lines keep the order in which the events are passed, not the order of their starts. The
  // third began at 11:59:50, and because the shared title speaks of upcoming events, its line
  // carries its own "Event starting" prefix.
  reminders.syncEvents({event("1", "Stand-up", 240'000), event("2", "Report", 120'000, CalendarEventType::task),
                        event("3", "Call Jordan", -10'000, CalendarEventType::callback)});
  ASSERT_EQ(shown.size(), 1u) << "one toast, so that none replaces another";
  EXPECT_EQ(shown[0].title, "Upcoming event");
  EXPECT_EQ(shown[0].message.split('\n'),
            (QStringList{"Stand-up (Meeting) starts in 4 min", "Report (Task) starts in 2 min",
                         "Event starting: Call Jordan (Callback) · 11:59 AM"}));
}

TEST_F(CalendarReminderTest, MovedOrReturningEventsAreAnnouncedAgain) {
  const CalendarEventModel standUp = event("7", "Stand-up", 240'000);
  reminders.syncEvents({standUp});
  reminders.syncEvents({standUp});
  EXPECT_EQ(shown.size(), 1u) << "the same events again show nothing new";

  CalendarEventModel later = standUp;
  // The start moves from 240 s to 270 s ahead, still inside the same window, so the second toast
  // comes from the new time alone.
  later.eventStart = standUp.eventStart.addSeconds(30);
  reminders.syncEvents({later});
  EXPECT_EQ(shown.size(), 2u) << "moved: announced for its new time";

  reminders.syncEvents({});
  // Same id and same start as before; it shows again because the empty sync dropped the mark along
  // with the event.
  reminders.syncEvents({later});
  EXPECT_EQ(shown.size(), 3u) << "removed and added back";
}

TEST_F(CalendarReminderTest, ClearForgetsEverythingAndHidesOnlyItsToast) {
  reminders.syncEvents({event("7", "Stand-up", 240'000)});
  ASSERT_TRUE(reminders.isChecking());
  reminders.clear();
  // The list must hold this one tag and nothing else, so toasts with other tags stay up.
  EXPECT_EQ(hidden, QStringList{"calendar-reminder"});
  EXPECT_FALSE(reminders.isChecking());
  EXPECT_TRUE(reminders.events().isEmpty());
  reminders.syncEvents({event("7", "Stand-up", 200'000)});
  EXPECT_EQ(shown.size(), 2u) << "its marks went with it";
}

TEST_F(CalendarReminderTest, WithoutAnActiveAccountNothingIsShown) {
  // At 400 s ahead nothing is due yet. After the 120 s below it is 280 s ahead and inside the
  // window, so the silence comes from the missing account and not from the time.
  reminders.syncEvents({event("7", "Stand-up", 400'000)});
  test::awaitSync(env.sessions->removeSession(101));
  clock->advance(120'000);
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(reminders.isChecking()) << "the next check cleared it";
  EXPECT_TRUE(reminders.events().isEmpty());
  // Starting with no account must finish normally and leave the checks off.
  test::awaitSync(reminders.start());
  EXPECT_FALSE(reminders.isChecking());
}

}  // namespace
}  // namespace tolvane

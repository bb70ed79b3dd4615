// The calendar service against the backend double: paging, the body of a save, the ids it may send,
// member availability and what reaches the log.
#include "core/exception/data_exception.h"
#include "core/utils/app_logger.h"
#include "data_sources/api_datasource.h"
#include "doubles/backend/backend_double.h"
#include "services/calendar/calendar_reminder_service.h"
#include "services/calendar/calendar_service.h"
#include "services/messaging/messaging_environment.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::awaitSync;
using test::messagingAccount;

// The 7 matches the organization given to messagingAccount in SetUp; if the two differ, scripts
// and request lookups miss the calls.
const QString kCalendarPath = QStringLiteral("/api/organization/7/calendar-event");

Json eventJson(int id) {
  return {{"id", id}, {"type", "task"}, {"title", "Event " + std::to_string(id)},
          {"event_start", "2025-03-04T14:00:00.000Z"}, {"event_end", "2025-03-04T15:00:00.000Z"}};
}

// Without a last page the meta block is left out altogether, which is a different case from a last
// page of 0.
Json page(std::vector<int> ids, std::optional<int> lastPage) {
  Json data = Json::array();
  for (int id : ids) data.push_back(eventJson(id));
  Json body = {{"success", true}, {"data", data}};
  if (lastPage) body["meta"] = {{"last_page", *lastPage}};
  return body;
}

// An unsaved meeting whose fields need work before sending: spaces around the description, a blank
// e-mail, times in the local zone, and an end with microseconds. The id looks like a stored one,
// but the temporary flag says it is not.
CalendarEventModel meeting(const QString& title) {
  CalendarEventModel e;
  e.id = QStringLiteral("1700000000000000");
  e.temporaryId = true;
  e.type = CalendarEventType::meeting;
  e.title = title;
  e.description = QStringLiteral("  agenda  ");
  e.eventStart = DateTime::parse(QStringLiteral("2025-03-04T14:00:00Z"))->toLocal();
  e.eventEnd = DateTime::parse(QStringLiteral("2025-03-04T15:30:00.123456Z"))->toLocal();
  TeamChatUserModel eli;
  eli.id = 304;
  eli.name = QStringLiteral("Eli Brooks");
  eli.email = QStringLiteral("   ");
  e.members = {eli};
  return e;
}

class CalendarServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on against a
    // double that did not start.
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    Registry::instance().put<ApiDatasource>(new ApiDatasource(backend.config()), {}, RegistryScope::Process);
    env.signIn({messagingAccount(101, 7, "tok-avery-1", {QStringLiteral("calendarevent.read")})});
  }
  void TearDown() override {
    // Covers a test that ends early with its listener still set, since that listener writes into a
    // local of the test.
    setLogListener(nullptr);
    Registry::instance().remove<ApiDatasource>();
  }

  std::vector<std::string> pagesAsked() {
    std::vector<std::string> pages;
    // The double keeps each query parameter as a list of strings, hence the [0] and the comparison
    // with "1" rather than 1.
    for (const Json& r : backend.requestsTo(kCalendarPath)) pages.push_back(r["query"]["page"][0].get<std::string>());
    return pages;
  }

  // Runs a call that must be refused before anything is sent, and gives its message.
  template <typename T>
  QString refusal(QCoro::Task<T> call) {
    try {
      awaitSync(std::move(call));
    } catch (const DataException& e) {
      // This counts requests to all paths since the last clear, so a test that has already sent
      // something must call clearRequests() first.
      EXPECT_EQ(backend.requests().size(), 0u);
      return e.message();
    }
    // Reached only when the call returned normally. The failure does not stop the test, and the
    // empty text then fails the caller's comparison too.
    ADD_FAILURE() << "the call was not refused";
    return {};
  }

  // Declared before the environment, so the double is still there while the environment is
  // destroyed.
  test::BackendDouble backend;
  test::MessagingEnvironment env;
  CalendarService& calendar = CalendarService::instance();
};

TEST_F(CalendarServiceTest, FullListingFollowsThePagingBlock) {
  std::vector<int> hundred;
  for (int i = 0; i < 100; ++i) hundred.push_back(i + 1);
  struct Case {
    const char* name;
    std::vector<Json> replies;  // in the order the pages are asked for; the last one repeats
    std::vector<std::string> pages;
    int events;
  };
  // The last_page value decides when to stop, not an empty page. In the single-page cases a second
  // reply is ready, so one request too many would show up in both the events and the pages. The
  // cap gives 50 pages of 100 events, 5000 in all, although 60 pages are announced.
  const std::vector<Case> cases = {
      {"an empty middle page does not stop it", {page({1}, 3), page({}, 3), page({2}, 3)}, {"1", "2", "3"}, 2},
      {"no paging block: the first page is all", {page({1, 2}, std::nullopt), page({3}, std::nullopt)}, {"1"}, 2},
      {"last page 0", {page({1}, 0), page({2}, 0)}, {"1"}, 1},
      {"last page 1", {page({1}, 1), page({2}, 1)}, {"1"}, 1},
      {"fifty pages at most", {page(hundred, 60)}, {}, 5000},
  };
  for (const Case& c : cases) {
    backend.clearRequests();
    // The last reply of a case has no limit on its use, so without this it would also answer the
    // next case.
    backend.clearScripts();
    for (size_t i = 0; i < c.replies.size(); ++i) {
      const bool last = i + 1 == c.replies.size();
      // A times value of 1 is used up by one request and lets the next reply follow; 0 repeats
      // without end.
      backend.script({{"path", kCalendarPath.toStdString()}, {"method", "GET"}, {"times", last ? 0 : 1},
                      {"status", 200}, {"json", c.replies[i]}});
    }
    const QList<CalendarEventModel> events = awaitSync(calendar.listAllEvents());
    EXPECT_EQ(events.size(), c.events) << c.name;
    const std::vector<std::string> asked = pagesAsked();
    // An empty page list marks the case that is too long to spell out, where only the count and
    // the last page are compared. The size is asserted first because back() needs a non-empty
    // list.
    if (c.pages.empty()) {
      ASSERT_EQ(asked.size(), 50u) << c.name;
      EXPECT_EQ(asked.back(), "50") << c.name;
    } else {
      EXPECT_EQ(asked, c.pages) << c.name;
    }
    for (const Json& r : backend.requestsTo(kCalendarPath)) EXPECT_EQ(r["query"]["limit"][0], "100") << c.name;
  }
}

TEST_F(CalendarServiceTest, WithoutTheReadPermissionNothingIsAsked) {
  // Signs the same account in again with a different permission. The listing then gives an empty
  // list, not an exception.
  env.signIn({messagingAccount(101, 7, "tok-avery-1", {QStringLiteral("sms.read")})});
  EXPECT_TRUE(awaitSync(calendar.listAllEvents()).isEmpty());
  EXPECT_EQ(backend.requests().size(), 0u);
}

TEST_F(CalendarServiceTest, AnUnreadableEventFailsThePage) {
  // One good event next to a bad one: the whole page must fail, so the caller is not handed a
  // short list that looks complete.
  backend.script({{"path", kCalendarPath.toStdString()}, {"status", 200},
                  {"json", {{"data", Json::array({eventJson(1), "not an event"})}}}});
  EXPECT_THROW(awaitSync(calendar.listEvents(1)), DataException);
}

TEST_F(CalendarServiceTest, CreateSendsUtcTimesAndReadsTheStoredEvent) {
  const CalendarEventModel sent = meeting(QStringLiteral(" Design review "));
  const CalendarEventModel stored = awaitSync(calendar.createEvent(sent));

  const Json posted = backend.requestsTo(kCalendarPath);
  ASSERT_EQ(posted.size(), 1u);
  // The whole body is compared, so an extra key such as the temporary id would fail as well. Times
  // are in UTC with three decimals for a whole second, and six where there are microseconds.
  const Json expected = {{"type", "meeting"}, {"title", "Design review"}, {"description", "agenda"},
                         {"event_start", "2025-03-04T14:00:00.000Z"}, {"event_end", "2025-03-04T15:30:00.123456Z"},
                         {"members", Json::array({{{"user_id", 304}}})}};
  EXPECT_EQ(posted[0]["json"], expected) << "a member with a blank e-mail goes without one";

  EXPECT_FALSE(stored.temporaryId);
  ASSERT_TRUE(CalendarService::storedId(stored));
  EXPECT_EQ(stored.title, "Design review");
  // The sent time is in the local zone, so the moments are compared and not the fields.
  EXPECT_TRUE(stored.eventStart.isAtSameMomentAs(sent.eventStart));
  // Nothing is scripted in this test: the double stores the created event and lists it by itself.
  const QList<CalendarEventModel> listed = awaitSync(calendar.listAllEvents());
  ASSERT_EQ(listed.size(), 1);
  EXPECT_EQ(listed[0].id, stored.id);
}

TEST_F(CalendarServiceTest, SaveRepliesAreReadOverTheSentEvent) {
  const CalendarEventModel sent = meeting(QStringLiteral("Plan"));
  struct Case {
    const char* name;
    Json reply;
    QString id;
    bool temporary;
  };
  // The id may be a number or a string, inside data or at the top level. When there is none, the
  // sent id and its temporary mark stay as they were.
  const Case cases[] = {
      {"envelope with an id", {{"data", {{"id", 42}}}}, QStringLiteral("42"), false},
      {"bare object with an id", {{"id", "43"}, {"title", "Plan"}}, QStringLiteral("43"), false},
      {"envelope without an id", {{"data", {{"title", "Plan"}}}}, sent.id, true},
      {"neither", {{"success", true}, {"data", Json::array()}}, sent.id, true},
  };
  for (const Case& c : cases) {
    // Without a times value a reply serves one call, so each case gets its own.
    backend.script({{"path", kCalendarPath.toStdString()}, {"method", "POST"}, {"status", 200}, {"json", c.reply}});
    CalendarEventModel saved = awaitSync(calendar.createEvent(sent));
    EXPECT_EQ(saved.id, c.id) << c.name;
    EXPECT_EQ(saved.temporaryId, c.temporary) << c.name;
    // Puts back the two fields a save may change, so that one comparison covers all the others.
    saved.id = sent.id;
    saved.temporaryId = sent.temporaryId;
    EXPECT_EQ(saved, sent) << c.name << ": every other field is the one sent";
  }
  // An id the backend never gave must not name a stored event, however much it looks like one.
  CalendarEventModel unsaved = sent;
  // With the flag off and a long number as its id, the event passes for a stored one. The reply
  // names no id, so what createEvent returns must still be refused by updateEvent.
  unsaved.temporaryId = false;
  backend.script({{"path", kCalendarPath.toStdString()}, {"method", "POST"}, {"status", 200}, {"json", {{"ok", true}}}});
  const CalendarEventModel kept = awaitSync(calendar.createEvent(unsaved));
  // The saves above did send requests, and refusal() expects none at all.
  backend.clearRequests();
  EXPECT_EQ(refusal(calendar.updateEvent(kept)), "Something went wrong");
}

TEST_F(CalendarServiceTest, RefusedBeforeAnythingIsSent) {
  CalendarEventModel e = meeting(QStringLiteral("Plan"));
  e.temporaryId = false;
  // A stored id must be a whole number above zero, so text, 0, a negative number and an empty id
  // are each refused.
  for (const char* id : {"abc", "0", "-3", ""}) {
    e.id = QString::fromLatin1(id);
    EXPECT_EQ(refusal(calendar.updateEvent(e)), "Something went wrong") << id;
  }
  // The id is now a valid one, which leaves the blank title as the only reason to refuse.
  e.id = QStringLiteral("12");
  e.title = QStringLiteral("   ");
  EXPECT_EQ(refusal(calendar.createEvent(e)), "Please enter name");
  EXPECT_EQ(refusal(calendar.updateEvent(e)), "Please enter name");
}

TEST_F(CalendarServiceTest, UpdateAndDeleteNameTheStoredEvent) {
  const CalendarEventModel stored = awaitSync(calendar.createEvent(meeting(QStringLiteral("Plan"))));
  CalendarEventModel moved = stored;
  moved.title = QStringLiteral("Plan, moved");
  moved.type = CalendarEventType::task;
  const CalendarEventModel updated = awaitSync(calendar.updateEvent(moved));
  EXPECT_EQ(updated.title, "Plan, moved");
  // An update goes to the collection path followed by the id, and is sent once.
  EXPECT_EQ(backend.requestsTo(kCalendarPath + "/" + stored.id).size(), 1u);

  awaitSync(calendar.deleteEvent(*CalendarService::storedId(stored)));
  EXPECT_TRUE(awaitSync(calendar.listAllEvents()).isEmpty());
  // The local copy still holds the id after the delete. The second try reaches the backend, and
  // its 404 comes back as the code of the exception.
  try {
    awaitSync(calendar.deleteEvent(*CalendarService::storedId(stored)));
    ADD_FAILURE() << "deleting a missing event succeeded";
  } catch (const DataException& e) {
    EXPECT_EQ(e.code(), 404);
  }
}

TEST_F(CalendarServiceTest, MemberAvailability) {
  const CalendarEventModel stored = awaitSync(calendar.createEvent(meeting(QStringLiteral("Design review"))));
  const qint64 storedId = *CalendarService::storedId(stored);
  // The meeting runs from 14:00 to 15:30 and the question covers 14:30 to 16:00, so they overlap
  // for an hour without either containing the other.
  const DateTime from = *DateTime::parse(QStringLiteral("2025-03-04T14:30:00Z"));
  const DateTime to = *DateTime::parse(QStringLiteral("2025-03-04T16:00:00Z"));
  TeamChatUserModel eli = stored.members[0];
  TeamChatUserModel dana;
  dana.id = 303;
  dana.email = QStringLiteral(" dana@example.test ");

  // With no members to ask about, the answer is empty and no request is made.
  EXPECT_TRUE(awaitSync(calendar.checkMemberAvailability(from, to, {}, std::nullopt)).isEmpty());
  EXPECT_EQ(backend.requests().size(), 1u) << "only the create";

  // The start is passed in local time to show that the query is still written in UTC.
  const auto busy = awaitSync(calendar.checkMemberAvailability(from.toLocal(), to, {eli, dana}, std::nullopt));
  // One entry comes back for each member, in the order asked: Eli, who is in the meeting, then
  // Dana, who is not.
  ASSERT_EQ(busy.size(), 2);
  EXPECT_TRUE(busy[0].isBusy());
  EXPECT_EQ(busy[0].meetings[0].title, "Design review");
  EXPECT_FALSE(busy[1].isBusy());
  const Json asked = backend.requestsTo(kCalendarPath + "/member-availability");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["query"]["start"][0], "2025-03-04T14:30:00.000Z");
  EXPECT_EQ(asked[0]["query"]["end"][0], "2025-03-04T16:00:00.000Z");
  // The members travel as JSON text in a single query value. Eli's blank e-mail is left out and
  // Dana's is trimmed.
  EXPECT_EQ(Json::parse(asked[0]["query"]["members"][0].get<std::string>()),
            Json::parse(R"([{"user_id":304},{"user_id":303,"email":"dana@example.test"}])"));

  // Same member and same span as before; only the id to leave out differs, and it turns Eli from
  // busy to free.
  const auto leavingItOut = awaitSync(calendar.checkMemberAvailability(from, to, {eli}, storedId));
  ASSERT_EQ(leavingItOut.size(), 1);
  EXPECT_FALSE(leavingItOut[0].isBusy()) << "the edited meeting does not count against its own members";

  // Here data is an object and not a list, which must read as no answer rather than throw.
  backend.script({{"path", (kCalendarPath + "/member-availability").toStdString()}, {"status", 200},
                  {"json", {{"data", {{"user_id", 304}}}}}});
  EXPECT_TRUE(awaitSync(calendar.checkMemberAvailability(from, to, {eli}, std::nullopt)).isEmpty());
}

TEST_F(CalendarServiceTest, LogLinesNameTheCallNeverTheReply) {
  std::vector<LogEvent> seen;
  setLogListener([&](const LogEvent& e) { seen.push_back(e); });
  awaitSync(calendar.createEvent(meeting(QStringLiteral("Salary talk with Eli"))));
  awaitSync(calendar.listAllEvents());
  // This one reply is for the listEvents call below, so that a failing call is logged after two
  // successful ones.
  backend.script({{"path", kCalendarPath.toStdString()}, {"status", 500}, {"json", {{"message", "down"}}}});
  EXPECT_THROW(awaitSync(calendar.listEvents(1)), DataException);
  // The listener refers to seen, so it is removed before the list is read and before it goes out
  // of scope.
  setLogListener(nullptr);

  QStringList lines;
  for (const LogEvent& e : seen)
    if (e.message.startsWith(QStringLiteral("[CalendarAPI]"))) lines << e.message;
  EXPECT_EQ(lines, (QStringList{"[CalendarAPI] POST /organization/7/calendar-event code=200",
                                "[CalendarAPI] GET /organization/7/calendar-event code=200",
                                "[CalendarAPI] GET /organization/7/calendar-event ERROR code=500 message=down"}));
  // Looks at events from all sources, not just the calendar lines. The title was in the body of
  // the create, so neither a message nor an error text may repeat it.
  for (const LogEvent& e : seen) {
    EXPECT_FALSE(e.message.contains(QStringLiteral("Salary"))) << e.message.toStdString();
    EXPECT_FALSE(e.error.value_or(QString()).contains(QStringLiteral("Salary")));
  }
}

// A load that was under way when the account signed out or changed brings the old account's events back
// to nobody, and does not keep the next account's load from running.
TEST_F(CalendarServiceTest, RemindersDropALoadThatOutlivedItsAccount) {
  CalendarReminderService& reminders = CalendarReminderService::instance();
  // The delay keeps the reply on its way while clear() runs.
  backend.script({{"path", kCalendarPath.toStdString()}, {"method", "GET"}, {"delay_ms", 300}, {"status", 200},
                  {"json", page({1, 2}, 1)}});
  // A QCoro task begins running when it is called, so the load is already under way here although
  // it is awaited only after clear().
  auto starting = reminders.start();
  reminders.clear();
  // Waits for the load to end, so the checks below see what the late reply left behind and do not
  // pass merely by being early.
  awaitSync(std::move(starting));
  EXPECT_TRUE(reminders.events().isEmpty());
  EXPECT_FALSE(reminders.isChecking());

  backend.script({{"path", kCalendarPath.toStdString()}, {"method", "GET"}, {"status", 200}, {"json", page({3}, 1)}});
  // A mark left by the dropped load would stop this one. The single event 3 shows that it ran and
  // that events 1 and 2 did not come along.
  awaitSync(reminders.start());
  ASSERT_EQ(reminders.events().size(), 1);
  EXPECT_EQ(reminders.events()[0].id, "3");
  // This fixture's TearDown does not remove the service, so it is done here to keep event 3 and
  // the running checks out of later tests.
  Registry::instance().remove<CalendarReminders>();
}

}  // namespace
}  // namespace tolvane

// The event editor's input: the times it derives from the picks, the picks it refuses, the checks before
// saving and the record it saves.
#include "presentation/screens/calendar/event_draft.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// A fixed month keeps the tests independent of the day they run on; only the day and the time
// vary.
QDateTime at(int day, int hour, int minute) { return QDateTime(QDate(2025, 3, day), QTime(hour, minute)); }

// Without an e-mail the field stays unset, which is not the same as an empty one.
TeamChatUserModel colleague(qint64 id, const char* name, const char* email = nullptr) {
  TeamChatUserModel c;
  c.id = id;
  c.name = QString::fromLatin1(name);
  if (email) c.email = QString::fromLatin1(email);
  return c;
}

TEST(EventDraft, TimesFromTheRowAndThePicks) {
  EventDraft task(CalendarEventType::task, at(4, 15, 0), at(4, 16, 0));
  EXPECT_EQ(task.startDateTime(), at(4, 15, 0));
  EXPECT_EQ(task.endDateTime(), at(4, 16, 0));

  // A start at 11:30 PM moves the end to 12:30 AM, on the next day.
  EXPECT_EQ(task.pickStartTime(QTime(23, 30), at(4, 10, 0)), std::nullopt);
  // `endTime` is a bare time of day. An end of 00:30 lies before the start of 23:30, so the full
  // end is placed on the following day.
  EXPECT_EQ(task.endTime, QTime(0, 30));
  EXPECT_EQ(task.endDateTime(), at(5, 0, 30));

  // A callback does not take the end it is given: 16:00 is passed in, yet it ends half an hour
  // after its start, at 15:30.
  EventDraft callback(CalendarEventType::callback, at(4, 15, 0), at(4, 16, 0));
  EXPECT_EQ(callback.endDateTime(), at(4, 15, 30));
}

TEST(EventDraft, RefusedPicksChangeNothing) {
  struct Case {
    const char* name;
    QDate date;
    QTime chosen;
    std::optional<QString> error;
  } starts[] = {
      {"earlier today", QDate(2025, 3, 4), QTime(10, 0), QStringLiteral("pleaseSelectFutureTime")},
      {"the present minute", QDate(2025, 3, 4), QTime(10, 20), QStringLiteral("pleaseSelectFutureTime")},
      {"later today", QDate(2025, 3, 4), QTime(10, 21), std::nullopt},
      {"early on a later day", QDate(2025, 3, 5), QTime(0, 0), std::nullopt},
      {"late on a past day", QDate(2025, 3, 3), QTime(23, 59), QStringLiteral("pleaseSelectFutureTime")},
  };
  // The half minute matters: at 10:20:30 a pick of 10:20 is already past and refused, while 10:21
  // still lies ahead.
  const QDateTime now = at(4, 10, 20).addSecs(30);
  for (const auto& c : starts) {
    EventDraft draft(CalendarEventType::task, at(4, 12, 0), at(4, 13, 0));
    // The date goes in first because the start is judged together with it: 23:59 is refused on the
    // 3rd, although 00:00 is accepted on the 5th.
    draft.pickDate(c.date);
    EXPECT_EQ(draft.pickStartTime(c.chosen, now), c.error) << c.name;
    // A refused pick must leave the draft's original 12:00 in place; an accepted one replaces it.
    EXPECT_EQ(draft.startTime, c.error ? QTime(12, 0) : c.chosen) << c.name;
  }

  EventDraft draft(CalendarEventType::task, at(4, 12, 0), at(4, 13, 0));
  // The end has to be strictly later than the 12:00 start, so 12:00 itself is refused and 12:01
  // passes. A pick of 11:00 is refused as well, not read as 11:00 on the next day.
  EXPECT_EQ(draft.pickEndTime(QTime(12, 0)), QStringLiteral("pleaseSelectEndAfterStart"));
  EXPECT_EQ(draft.pickEndTime(QTime(11, 0)), QStringLiteral("pleaseSelectEndAfterStart"));
  // Still the original end after two refusals.
  EXPECT_EQ(draft.endTime, QTime(13, 0));
  EXPECT_EQ(draft.pickEndTime(QTime(12, 1)), std::nullopt);
  EXPECT_EQ(draft.endTime, QTime(12, 1));
}

// Each kind of event has its own requirement besides the name: none for a task, a contact for a
// callback, at least one member for a meeting.
TEST(EventDraft, ChecksBeforeSaving) {
  EventDraft task(CalendarEventType::task, at(4, 12, 0), at(4, 13, 0));
  // Spaces alone do not count as a name.
  task.name = QStringLiteral("   ");
  EXPECT_EQ(task.saveError(), QStringLiteral("Please enter name"));
  task.name = QStringLiteral(" Report ");
  EXPECT_EQ(task.saveError(), std::nullopt);

  EventDraft callback(CalendarEventType::callback, at(4, 12, 0), at(4, 13, 0));
  callback.name = QStringLiteral("Call back");
  EXPECT_EQ(callback.saveError(), QStringLiteral("pleaseSelectContact"));
  // Only the presence of a contact is checked, so a default-made one is enough.
  callback.contact = ContactModel{};
  EXPECT_EQ(callback.saveError(), std::nullopt);

  EventDraft meeting(CalendarEventType::meeting, at(4, 12, 0), at(4, 13, 0));
  meeting.name = QStringLiteral("Sync");
  EXPECT_EQ(meeting.saveError(), QStringLiteral("pleaseSelectMembers"));
  meeting.toggleMember(colleague(5, "Bo"));
  EXPECT_EQ(meeting.saveError(), std::nullopt);
}

TEST(EventDraft, MembersAreKeyedByUserId) {
  // A stored event names its members without their live state; the organisation's record of the same
  // person is the same member.
  CalendarEventModel stored;
  stored.id = QStringLiteral("42");
  stored.type = CalendarEventType::meeting;
  stored.title = QStringLiteral("Sync");
  // Two of the three records share id 5 though only one has an e-mail, so the draft has to fold
  // them together and keep two members.
  stored.members = {colleague(5, "Bo", "bo@example.com"), colleague(5, "Bo"), colleague(6, "Cy")};
  EventDraft draft(CalendarEventType::meeting, at(4, 12, 0), at(4, 13, 0), stored);
  ASSERT_EQ(draft.members.size(), 2);

  TeamChatUserModel live = colleague(5, "Bo", "bo@example.com");
  live.agentState = QStringLiteral("available");
  EXPECT_TRUE(draft.hasMember(live.id));
  // The live record differs from the stored one in its state, so comparing whole records would add
  // a second entry for id 5 instead of removing the first.
  draft.toggleMember(live);  // deselects the stored member
  ASSERT_EQ(draft.members.size(), 1);
  EXPECT_EQ(draft.members[0].id, 6);
  // Selecting again appends: the order is now id 6, then the live record of id 5, which is why
  // `members[1]` is checked for the live state below.
  draft.toggleMember(live);
  EXPECT_EQ(draft.members.size(), 2);

  // The number passed in serves only events without an id; this one keeps its stored "42" and is
  // not marked temporary.
  const CalendarEventModel saved = draft.toEvent(123);
  EXPECT_EQ(saved.id, QStringLiteral("42"));
  EXPECT_FALSE(saved.temporaryId);
  EXPECT_EQ(saved.members[1].agentState, QStringLiteral("available"));
}

TEST(EventDraft, NewEventsCarryATemporaryId) {
  EventDraft draft(CalendarEventType::task, at(4, 12, 0), at(4, 13, 0));
  draft.name = QStringLiteral("  Report ");
  draft.description = QStringLiteral(" notes\n");
  const CalendarEventModel e = draft.toEvent(1741096800123456);
  // With no stored event behind the draft, the number passed in becomes the id, written out in
  // decimal.
  EXPECT_EQ(e.id, QStringLiteral("1741096800123456"));
  EXPECT_TRUE(e.temporaryId);
  // Title and description are both trimmed on the way into the record, line breaks included.
  EXPECT_EQ(e.title, QStringLiteral("Report"));
  EXPECT_EQ(e.description, QStringLiteral("notes"));
  EXPECT_EQ(e.eventStart.toQDateTime(), at(4, 12, 0));
  EXPECT_EQ(e.eventEnd.toQDateTime(), at(4, 13, 0));
  EXPECT_FALSE(e.meetingLink);
}

TEST(EventDraft, MemberSearch) {
  // The second colleague has no e-mail, so the search must cope with an unset one.
  const QList<TeamChatUserModel> all = {colleague(1, "Avery Stone", "avery@example.com"), colleague(2, "Bo Lin"),
                                        colleague(3, "Cy", "SALES@example.com")};
  // Collects the ids in the order the filter returns them, so the comparisons below also check
  // that the list's order is kept.
  const auto ids = [&](const QString& search) {
    QList<qint64> found;
    for (const auto& c : filterMembers(all, search)) found << c.id;
    return found;
  };
  // A search of nothing but spaces counts as no search and lets everyone through.
  EXPECT_EQ(ids(QStringLiteral("  ")), (QList<qint64>{1, 2, 3}));
  // The search is trimmed and ignores case: " LIN " finds the name of id 2, and "sales" below
  // finds an upper-case e-mail.
  EXPECT_EQ(ids(QStringLiteral(" LIN ")), (QList<qint64>{2}));
  EXPECT_EQ(ids(QStringLiteral("sales")), (QList<qint64>{3}));
  // Matches only through the e-mails, so id 2, which has none, is left out.
  EXPECT_EQ(ids(QStringLiteral("example")), (QList<qint64>{1, 3}));
  EXPECT_TRUE(ids(QStringLiteral("zed")).isEmpty());
}

}  // namespace
}  // namespace tolvane

// The schedule form's rules: its start, the checks a submission must pass, outside addresses and the
// invitation list.
#include "presentation/screens/meetings/schedule_meeting_form.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TeamChatUserModel colleague(qint64 id, const char* name, std::optional<QString> email) {
  TeamChatUserModel c;
  c.id = id;
  c.name = QString::fromLatin1(name);
  c.email = std::move(email);
  return c;
}

// A fixed time with 52 odd seconds, which makes it visible whether the form works in whole
// minutes.
const QDateTime kNow(QDate(2030, 6, 1), QTime(14, 37, 52));

// Three colleagues that cover the address cases: one padded and in mixed case, one without an
// address, one plain.
ScheduleMeetingForm form() {
  return ScheduleMeetingForm({colleague(1, "Eli Brooks", QStringLiteral(" Eli@Example.test ")), colleague(2, "No Mail", std::nullopt),
                              colleague(3, "Dana", QStringLiteral("dana@example.test"))},
                             kNow);
}

TEST(ScheduleMeetingFormTest, StartsAnHourAheadInWholeMinutes) {
  ScheduleMeetingForm f = form();
  EXPECT_EQ(f.date, QDate(2030, 6, 1));
  // 14:37:52 plus an hour is 15:37:52, and the seconds are dropped.
  EXPECT_EQ(f.time, QTime(15, 37));
  EXPECT_EQ(f.dateTimeLabel(), "01/06/2030, 15:37");
  // 23:10 plus an hour falls on the next day, so the date has to move along with the time.
  ScheduleMeetingForm late({}, QDateTime(QDate(2030, 6, 1), QTime(23, 10)));
  EXPECT_EQ(late.date, QDate(2030, 6, 2));
}

TEST(ScheduleMeetingFormTest, SubmissionBoundaries) {
  struct Case {
    const char* title;
    const char* max;
    QTime time;
    const char* refusal;  // empty: accepted
    qint64 limit;
  };
  // A limit of 0 on a refused row is only a filler and is not checked. An empty maximum, or one
  // with too many digits for a 64-bit number, falls back to 50. The time is compared by the
  // minute: 14:37 still passes at 14:37:52, while 14:35 is refused.
  const Case cases[] = {
      {"  ", "50", QTime(16, 0), "meetingTitle", 0},
      {"Sync", "", QTime(16, 0), "", 50},
      {"Sync", "1", QTime(16, 0), "maxParticipantsMin", 0},
      {"Sync", "0", QTime(16, 0), "maxParticipantsMin", 0},
      {"Sync", "2", QTime(16, 0), "", 2},
      {"Sync", "1234567890123456789012345", QTime(16, 0), "", 50},
      {"Sync", "50", QTime(14, 37), "", 50},  // 52 seconds ago
      {"Sync", "50", QTime(14, 35), "dateAndTime", 0},
  };
  for (const Case& c : cases) {
    ScheduleMeetingForm f = form();
    f.title = QString::fromLatin1(c.title);
    f.maxParticipants = QString::fromLatin1(c.max);
    f.time = c.time;
    const auto result = f.submission(kNow);
    // Tests the first character, so an empty string means accepted. A refusal comes back as a
    // QString key, an accepted form as the request itself.
    if (*c.refusal) {
      ASSERT_TRUE(std::holds_alternative<QString>(result)) << c.title << " " << c.max;
      EXPECT_EQ(std::get<QString>(result), QString::fromLatin1(c.refusal));
    } else {
      ASSERT_TRUE(std::holds_alternative<MeetingScheduleRequest>(result)) << c.title << " " << c.max;
      EXPECT_EQ(std::get<MeetingScheduleRequest>(result).maxParticipants, c.limit);
    }
  }
}

TEST(ScheduleMeetingFormTest, OutsideAddressesAndTheInvitationOrder) {
  ScheduleMeetingForm f = form();
  // Selected in the order 3, 1, 2, so the list order of the invitations below cannot come from the
  // clicks.
  f.toggle(3);
  f.toggle(1);
  f.toggle(2);
  using R = ScheduleMeetingForm::AddResult;
  // Trimmed and put in lower case when added, which is why the second spelling counts as already
  // there.
  EXPECT_EQ(f.addOutsideAddress(QStringLiteral("  Guest@Outside.TEST ")), R::Added);
  EXPECT_EQ(f.addOutsideAddress(QStringLiteral("guest@outside.test")), R::AlreadyThere);
  EXPECT_EQ(f.addOutsideAddress(QStringLiteral("eli@example.test")), R::AlreadyThere) << "a selected colleague's";
  EXPECT_EQ(f.addOutsideAddress(QStringLiteral("nobody@localhost")), R::Invalid);
  EXPECT_EQ(f.addOutsideAddress(QStringLiteral("   ")), R::Ignored);
  EXPECT_EQ(f.addOutsideAddress(QStringLiteral("second@outside.test")), R::Added);
  // The colleague's address is trimmed but keeps its capitals, unlike an address typed by hand.
  const QList<MeetingInvite> expected{{QStringLiteral("Eli@Example.test"), 1},
                                      {QStringLiteral("dana@example.test"), 3},
                                      {QStringLiteral("guest@outside.test"), std::nullopt},
                                      {QStringLiteral("second@outside.test"), std::nullopt}};
  EXPECT_EQ(f.invites(), expected) << "colleagues in list order, the one without an e-mail left out, then addresses";
  // Matches the addresses of colleagues 1 and 3, trimmed and without regard to case. Colleague 2
  // has no address, and the name doesn't match.
  f.colleagueSearch = QStringLiteral(" EXAMPLE ");
  EXPECT_EQ(f.filteredColleagues().size(), 2);
}

}  // namespace
}  // namespace tolvane

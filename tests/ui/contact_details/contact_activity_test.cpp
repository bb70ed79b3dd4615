// The timeline's drawing rules: day groups and their labels, the gaps between rows, and how a call record
// reads (title, second line, side and colours).
#include "presentation/screens/contact_details/contact_activity.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// The whole hour is read as local wall-clock time, and asLocal turns it back the same way. The day
// an item falls on is therefore the one written in the test, whatever time zone the machine runs
// in.
DateTime localAt(const QDate& day, int hour) { return DateTime::fromQDateTime(QDateTime(day, QTime(hour, 0))); }
QDateTime asLocal(const DateTime& at) { return at.toQDateTime().toLocalTime(); }

ContactActivityItem text(const char* direction, DateTime at) {
  SmsMessageModel m;
  m.direction = QString::fromLatin1(direction);
  m.createdAt = at;
  return ContactActivityItem::smsItem(m);
}

TEST(ContactActivity, DayGroupsAreLabelledAndSpacedByDirection) {
  const QDate today(2026, 12, 16);
  const QList<ContactActivityItem> items = {text("incoming", localAt(today.addDays(-1), 9)),
                                            text("incoming", localAt(today, 8)), text("incoming", localAt(today, 9)),
                                            text("outgoing", localAt(today, 10))};
  // Four texts give six rows, because each day adds a label row before its items: Yesterday, one
  // text, Today, then three texts. That is why the labels are looked for at rows 0 and 2.
  const QList<ContactFeedRow> rows = feedRows(items, asLocal, today);
  ASSERT_EQ(rows.size(), 6);
  EXPECT_EQ(rows[0].dayLabel, QStringLiteral("Yesterday"));
  EXPECT_EQ(rows[2].dayLabel, QStringLiteral("Today"));
  QList<int> gaps;
  for (int i = 0; i < rows.size(); ++i) gaps << spacingBefore(i, rows);
  // The first row has no gap and an item right after its label gets 10. A later day's label gets
  // 18 to set the day apart. Two texts of the same direction stand 4 apart, and a change from
  // incoming to outgoing widens that to 10.
  EXPECT_EQ(gaps, (QList<int>{0, 10, 18, 10, 4, 10}));
}

TEST(ContactActivity, OlderDaysAndFutureDaysGetADate) {
  const QDate today(2026, 12, 16);
  struct Case {
    QDate day;
    const char* label;
  };
  // A day in the current year is written with its weekday, any other year with the year instead.
  // December 17 is only one day ahead of today, yet it gets the plain date and no word such as
  // Yesterday has.
  for (const Case& c : {Case{QDate(2026, 9, 7), "Monday, Sept 7"}, Case{QDate(2024, 9, 7), "7 Sep, 2024"},
                        Case{QDate(2026, 12, 17), "Thursday, Dec 17"}})
    EXPECT_EQ(dayLabel(c.day, today), QString::fromLatin1(c.label));
}

TEST(ContactActivity, AnItemWithoutTimeSortsFirstAndSearchKeepsMatchingTextsOnly) {
  CdrModel timeless;
  timeless.id = 1;
  SmsMessageModel withFile;
  withFile.body = QStringLiteral("see attached");
  withFile.createdAt = localAt(QDate(2026, 1, 2), 9);
  // Only the attachment's name holds the searched word, as the body says "see attached". The query
  // " invoice " must therefore be trimmed and compared without regard to case to find
  // "Invoice-42.pdf".
  withFile.metadata = RawJson(Json{{"attachments", Json::array({{{"name", "Invoice-42.pdf"}}})}});
  VoicemailModel vm;
  vm.createdAt = localAt(QDate(2026, 1, 1), 9);
  const auto merged = mergeActivity({timeless}, {vm}, {withFile});
  ASSERT_EQ(merged.size(), 3);
  EXPECT_EQ(merged[0].type, ContactActivityType::call);
  const auto found = filterActivity(merged, QStringLiteral(" invoice "));
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found[0].type, ContactActivityType::sms);
  // A query of nothing but spaces counts as no search, so calls and voicemails stay in the list
  // too.
  EXPECT_EQ(filterActivity(merged, QStringLiteral("  ")).size(), 3);
}

TEST(ContactActivity, CallRecordsReadByDirectionAndAnswer) {
  struct Case {
    const char* direction;
    const char* status;
    std::optional<qint64> seconds;
    const char* title;
    const char* subtitle;
    bool right;
    quint32 accent;
  };
  // Side and title are decided apart: "internal" reads as an outgoing call but stays on the left.
  // An answered call without a duration falls back to the word "Call" as its second line.
  const Case cases[] = {
      {"inbound", "answered", 3665, "Incoming Call", "01:05", false, 0xFF34C85A},
      {"inbound", "answered", 65, "Incoming Call", "01:05", false, 0xFF34C85A},
      {"inbound", "answered", std::nullopt, "Incoming Call", "Call", false, 0xFF34C85A},
      {"inbound", "busy", 0, "Missed call", "Not answered", false, 0xFFFF5D5D},
      {" Outbound ", "no-answer", 0, "No answer", "No answer", true, 0xFFFFC107},
      {"outbound", "Answered", 10, "No answer", "No answer", true, 0xFFFFC107},
      {"outbound", "answered", 10, "Outgoing call", "00:10", true, 0xFF34C85A},
      {"internal", "answered", 10, "Outgoing call", "00:10", false, 0xFF34C85A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.direction) + "/" + c.status);
    CdrModel r;
    r.direction = QString::fromLatin1(c.direction);
    r.status = QString::fromLatin1(c.status);
    r.callDuration = c.seconds;
    const CallTileLook look = callTileLook(r);
    EXPECT_EQ(look.title, QString::fromLatin1(c.title));
    EXPECT_EQ(look.subtitle, QString::fromLatin1(c.subtitle));
    EXPECT_EQ(look.alignRight, c.right);
    EXPECT_EQ(look.accent, c.accent);
  }
}

}  // namespace
}  // namespace tolvane

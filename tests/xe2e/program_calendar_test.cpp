// The calendar of the real program on a virtual display, used as Avery uses it: the page from the drawer
// with a meeting that has just begun announced, another month and back, the day view, a meeting made on an
// hour row with a colleague invited, renamed and moved to the coming minute, its own reminder when it
// begins, and its removal; then the meetings page's schedule sheet and past meetings' search. Judged from
// the backend double's record and the screen's colours; the pictures are saved beside the failures'
// evidence ("calendar_shot_*").
#include <gtest/gtest.h>

#include <QDateTime>
#include <QSet>

#include <algorithm>

#include "signed_in_program.h"

using namespace tolvane::test;
using tolvane::Json;

namespace {

const QString kEvents = QStringLiteral("/api/organization/7/calendar-event");
// The colours of a meeting (its chips' bar and its icon), of an information toast's stripe (the reminders)
// and of a success toast's.
constexpr QRgb kMeeting = 0xA100FF;
constexpr QRgb kInfoToast = 0x5B9DFF;
constexpr QRgb kSuccessToast = 0x34C85A;
// The day view's first hour row, under its header, with the timeline at its top.
constexpr int kTimelineTop = 138;
constexpr int kHourHeight = 72;

class CalendarUnderX : public SignedInProgram {
 protected:
  CalendarUnderX() : SignedInProgram("calendar_") {}
  // Avery may read and change the calendar and sees the colleagues (Dana Ortiz, then Eli Brooks) to invite.
  void seed() override {
    stage.backend.control("POST", QStringLiteral("/accounts/permissions"),
                          {{"user_id", 101},
                           {"permissions", {"teamchat.read", "contact.read", "calendarevent.read", "calendarevent.create",
                                            "calendarevent.update", "calendarevent.delete", "meeting.read", "meeting.create"}}});
  }
  // A point of the window, off which the pointer then moves: a hovered control shows another colour.
  void tap(QPoint point) {
    stage.x.clickAt(point);
    stage.x.moveTo(at(4, -4));
  }
  void tap(int x, int y) { tap(at(x, y)); }
  // The toast at the top of the window, by the stripe of its kind.
  bool toastShows(QRgb stripe) {
    const QRect w = window();
    return stage.x.findColour(QRect(w.left() + 300, w.top(), 500, 110), stripe).has_value();
  }
  // Whether the toast of that kind comes and its slide ends.
  bool toastSettles(QRgb stripe) {
    const QRect w = window();
    const QRect area(w.left() + 300, w.top(), 500, 110);
    const auto where = [&] { return stage.x.findColour(area, stripe).value_or(QPoint()); };
    return eventually([&] { return !where().isNull(); }) && !ProgramStage::heldStill<QPoint>(where).value_or(QPoint()).isNull();
  }
  // The solid accent blocks of the window: today's circle, the pickers' choices, the primary buttons.
  QList<QRect> accentBlocks(QRect area = {}) {
    return stage.x.findColourBlocks(area.isNull() ? window() : area, kAccent, 0, 16);
  }
  // The sheet's wide primary button (Create, Update ...).
  QRect primaryButton() {
    for (const QRect& block : accentBlocks())
      if (block.height() >= 40 && block.width() > 300) return block;
    return {};
  }
  // The month's cell of today, from its filled circle (the floating button, down right, left out).
  QRect todayCircle() {
    for (const QRect& block : accentBlocks(QRect(at(0, 150), at(-150, -1))))
      if (std::abs(block.width() - block.height()) <= 2 && block.width() < 40) return block;
    return {};
  }
  // The meeting chips' bars in today's cell, top to bottom.
  QList<QRect> meetingChips(QRect circle) {
    QList<QRect> bars = stage.x.findColourBlocks(QRect(circle.left() - 8, circle.bottom(), 160, 110), kMeeting, 0, 3);
    std::sort(bars.begin(), bars.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    return bars;
  }
  // Opens the drawer's entry at `entryY`; true once its page asked the backend for `list` (GET) again.
  bool openFromDrawer(int entryY, const QString& list) {
    const qsizetype before = sent("GET", list).size();
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (!stage.openDrawer()) continue;
      stage.clickInWindow(165, entryY);
      if (waitUntil([&] { return sent("GET", list).size() > before; }, 8000)) return true;
    }
    return false;
  }
  // The requests of `method` to one stored event, in the order sent.
  QList<Json> changes(const char* method) {
    QList<Json> found;
    for (const Json& r : stage.backend.requests())
      if (r.value("method", "") == method &&
          QString::fromStdString(r.value("path", "")).startsWith(kEvents + QLatin1Char('/')))
        found << r;
    return found;
  }
  bool atRestUntil(const std::function<bool()>& done) {
    return eventually([&] {
      stage.screenAtRest();
      return done();
    });
  }
  // Sets the open time picker to `time` with the keyboard: each column's choice taken, then moved from its
  // first entry (hours from 1, minutes from 00, AM before PM).
  void typeTime(QTime time) {
    QList<QRect> choices = accentBlocks(QRect(at(380, 280), at(720, 560)));
    ASSERT_EQ(choices.size(), 3) << evidence("calendar_picker_columns");
    std::sort(choices.begin(), choices.end(), [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
    const int steps[] = {(time.hour() + 11) % 12, time.minute(), time.hour() < 12 ? 0 : 1};
    for (int column = 0; column < 3; ++column) {
      tap(choices[column].center());
      stage.x.xdotool({"key", "Home"});
      if (steps[column] > 0) stage.x.xdotool({"key", "--delay", "15", "--repeat", QString::number(steps[column]), "Down"});
    }
  }
  // An instant `afterSecs` after `time` of today's local date, as the backend writes it: a meeting that starts
  // late in the evening ends on the next day.
  static std::string utc(QTime time, int afterSecs = 0) {
    return QDateTime(QDate::currentDate(), time).addSecs(afterSecs).toUTC().toString(Qt::ISODateWithMs).toStdString();
  }
};

TEST_F(CalendarUnderX, AMeetingMadeOnAnHourRowIsListedRenamedMovedRemindedOfAndRemoved) {
  XSession& x = stage.x;
  // Every step stays on today's date, the move to the coming minute included.
  if (QTime::currentTime() > QTime(23, 50)) GTEST_SKIP() << "too close to midnight for a day's walk";
  // A meeting that began a few seconds ago, with Dana: its reminder shows as the calendar loads.
  const Json seeded = stage.backend.control(
      "POST", QStringLiteral("/calendar/events"),
      {{"organization_id", 7},
       {"events", {{{"type", "meeting"}, {"title", "Quarterly review"}, {"start_in_minutes", -0.1}, {"duration_minutes", 30},
                    {"members", {{{"user_id", 306}, {"email", "dana@example.test"}}}}}}}});
  ASSERT_TRUE(seeded.value("ok", false)) << seeded.dump();
  QRect circle;
  {
    SCOPED_TRACE("the calendar from the drawer, with the meeting that began announced");
    // Home asks for the events too (for the reminders): the page is up once they are asked for again.
    ASSERT_TRUE(openFromDrawer(227, kEvents)) << evidence("calendar_no_page");  // "Calendar", under "Home"
    ASSERT_TRUE(atRestUntil([&] { return !(circle = todayCircle()).isEmpty() && meetingChips(circle).size() == 1; }))
        << evidence("calendar_no_month");
    EXPECT_TRUE(toastShows(kInfoToast)) << "no reminder" << evidence("calendar_no_reminder");
    picture("month");
  }
  {
    SCOPED_TRACE("the next month, and back with the today button");
    tap(-20, 30);  // the next-month chevron, at the app bar's right end
    ASSERT_TRUE(atRestUntil([&] { return todayCircle().isEmpty(); })) << evidence("calendar_no_next_month");
    picture("next_month");
    tap(-84, 30);  // the today button, left of the two chevrons
    ASSERT_TRUE(atRestUntil([&] { return todayCircle() == circle; })) << evidence("calendar_not_back_today");
  }
  const QTime rowTime(QTime::currentTime().hour() < 5 ? 7 : 2, 0);
  {
    SCOPED_TRACE("today's day view, and a meeting made on one of its hour rows");
    tap(circle.center());
    // The day header's circle, at the page's left edge, stands for today's.
    ASSERT_TRUE(atRestUntil([&] {
      const QRect head = todayCircle().isEmpty() ? accentBlocks(QRect(at(0, 60), at(80, 130))).value(0) : QRect();
      return !head.isEmpty();
    })) << evidence("calendar_no_day_view");
    picture("day");
    tap(400, kTimelineTop + rowTime.hour() * kHourHeight + kHourHeight / 2);
    stage.screenAtRest();
    picture("type_sheet");
    tap(549, 812);  // "Meeting", the sheet's third kind
    ASSERT_TRUE(atRestUntil([&] { return !primaryButton().isEmpty(); })) << evidence("calendar_no_editor");
    picture("new_meeting");
    // The name takes the keyboard at once.
    x.xdotool({"type", "--delay", "20", "budget planning"});
    tap(702, 581);  // the end time
    ASSERT_TRUE(atRestUntil([&] { return accentBlocks(QRect(at(380, 280), at(720, 560))).size() == 3; }))
        << evidence("calendar_no_end_picker");
    picture("end_time_picker");
    typeTime(rowTime.addSecs(2 * 3600));
    if (HasFatalFailure()) return;
    tap(642, 551);  // OK
    stage.screenAtRest();
    tap(262, 751);  // Eli Brooks, the second colleague
    stage.screenAtRest();
    picture("new_meeting_filled");
    tap(primaryButton().center());
    ASSERT_TRUE(eventually([&] { return !sent("POST", kEvents).isEmpty(); })) << evidence("calendar_not_created");
    EXPECT_TRUE(toastSettles(kSuccessToast)) << evidence("calendar_no_created_toast");
    picture("created");
    const Json check = sent("GET", kEvents + "/member-availability").value(0);
    EXPECT_EQ(check.value("query", Json()),
              (Json{{"start", {utc(rowTime)}}, {"end", {utc(rowTime, 2 * 3600)}},
                    {"members", {R"([{"user_id":304,"email":"eli@example.test"}])"}}}));
    EXPECT_EQ(sent("POST", kEvents).value(0).value("json", Json()),
              (Json{{"type", "meeting"}, {"title", "Budget planning"}, {"description", ""},
                    {"event_start", utc(rowTime)}, {"event_end", utc(rowTime, 2 * 3600)},
                    {"members", {{{"user_id", 304}, {"email", "eli@example.test"}}}}}));
  }
  QTime moved;
  {
    SCOPED_TRACE("the meeting renamed and moved to the coming minute");
    stage.screenAtRest();
    // The timeline scrolled to the new meeting: its block stands at the top.
    tap(600, kTimelineTop + 30);
    ASSERT_TRUE(atRestUntil([&] { return !primaryButton().isEmpty(); })) << evidence("calendar_no_edit_sheet");
    picture("edit_meeting");
    // The form under the sheet's badge, the one unshaded meeting icon.
    const QPoint badge = stage.x.findColour(window(), kMeeting).value_or(QPoint());
    ASSERT_FALSE(badge.isNull()) << evidence("calendar_no_badge");
    tap(badge + QPoint(280, 73));  // the name
    x.xdotool({"key", "ctrl+a"});
    x.xdotool({"type", "--delay", "20", "Budget review"});
    // The first whole minute half a minute away at least: its reminder cannot come before the sheet has gone
    // (it would come as the sheet saves, and the sheet's own toast would take its place).
    const QTime soon = QTime::currentTime().addSecs(30);
    moved = QTime(soon.hour(), soon.minute()).addSecs(60);
    tap(badge + QPoint(128, 312));  // the start time
    ASSERT_TRUE(atRestUntil([&] { return accentBlocks(QRect(at(380, 280), at(720, 560))).size() == 3; }))
        << evidence("calendar_no_start_picker");
    typeTime(moved);
    if (HasFatalFailure()) return;
    stage.screenAtRest();
    picture("start_time_picker");
    tap(642, 551);  // OK
    stage.screenAtRest();
    picture("edit_meeting_filled");
    const qsizetype checks = sent("GET", kEvents + "/member-availability").size();
    tap(primaryButton().center());
    ASSERT_TRUE(eventually([&] { return !changes("PUT").isEmpty(); })) << evidence("calendar_not_updated");
    EXPECT_TRUE(toastSettles(kSuccessToast)) << evidence("calendar_no_updated_toast");
    picture("updated");
    ASSERT_EQ(sent("GET", kEvents + "/member-availability").size(), checks + 1);
    EXPECT_EQ(sent("GET", kEvents + "/member-availability").last().value("query", Json()),
              (Json{{"start", {utc(moved)}}, {"end", {utc(moved, 3600)}},
                    {"members", {R"([{"user_id":304,"email":"eli@example.test"}])"}}}));
    EXPECT_EQ(changes("PUT").value(0).value("json", Json()),
              (Json{{"type", "meeting"}, {"title", "Budget review"}, {"description", ""},
                    {"event_start", utc(moved)}, {"event_end", utc(moved, 3600)},
                    {"members", {{{"user_id", 304}, {"email", "eli@example.test"}}}}}));
  }
  {
    SCOPED_TRACE("the month with both meetings, and the moved one's reminder as it begins");
    tap(-65, 30);  // the day view's back arrow, left of the today button
    ASSERT_TRUE(atRestUntil([&] { return todayCircle() == circle && meetingChips(circle).size() == 2; }))
        << evidence("calendar_month_without_both");
    picture("month_both");
    const qint64 untilStart = QDateTime::currentDateTime().msecsTo(QDateTime(QDate::currentDate(), moved));
    EXPECT_TRUE(waitUntil([&] { return toastShows(kInfoToast); }, std::max<qint64>(untilStart, 0) + kPatienceMs))
        << evidence("calendar_no_starting_reminder");
    stage.screenAtRest();
    picture("reminder");
  }
  {
    SCOPED_TRACE("the meeting removed");
    tap(meetingChips(circle).value(1).center() + QPoint(40, 0));
    ASSERT_TRUE(atRestUntil([&] { return !primaryButton().isEmpty(); })) << evidence("calendar_no_edit_sheet_again");
    const QPoint remove = stage.x.findColour(window(), 0xDE0000).value_or(QPoint());
    ASSERT_FALSE(remove.isNull()) << evidence("calendar_no_delete");
    tap(remove);
    stage.screenAtRest();
    picture("delete_dialog");
    tap(at(0, 0) + QPoint(window().width() / 2 + 69, 477));  // the dialog's Delete, right of its Cancel
    ASSERT_TRUE(eventually([&] { return !changes("DELETE").isEmpty(); })) << evidence("calendar_not_deleted");
    EXPECT_EQ(changes("DELETE").value(0).value("path", ""), changes("PUT").value(0).value("path", ""));
    EXPECT_TRUE(toastSettles(kSuccessToast)) << evidence("calendar_no_deleted_toast");
    EXPECT_TRUE(atRestUntil([&] { return meetingChips(circle).size() == 1; })) << evidence("calendar_chip_stays");
    picture("deleted");
  }
  {
    SCOPED_TRACE("the meetings page: the schedule sheet's switches and ticks, the past meetings' search");
    ASSERT_TRUE(openFromDrawer(285, QStringLiteral("/api/organization/7/meetings")))  // "Meetings", under "Calendar"
        << evidence("calendar_no_meetings_page");
    stage.screenAtRest();
    tap(407, 128);  // "Schedule Meeting"
    // Of the four settings, guests and screen share are on: their switches' tracks in the accent.
    const QRect switches(at(200, 410), at(260, 510));
    ASSERT_TRUE(atRestUntil([&] { return accentBlocks(switches).size() == 2; })) << evidence("calendar_schedule_switches");
    tap(218, 651);  // Dana Ortiz's box among the invitees
    // Ticked, it fills with the accent; her chip above the list moves it down a row.
    EXPECT_TRUE(atRestUntil([&] { return x.findColour(QRect(at(205, 636), at(232, 700)), kAccent).has_value(); }))
        << evidence("calendar_schedule_not_ticked");
    picture("schedule_meeting");
    x.xdotool({"key", "Escape"});
    ASSERT_TRUE(atRestUntil([&] { return accentBlocks(switches).isEmpty(); })) << evidence("calendar_schedule_stays");
    tap(241, 128);  // "Past Meetings"
    stage.screenAtRest();
    const QRect arrow(at(8, 12), QSize(40, 36));
    tap(1073, 32);  // the search, at the app bar's right end
    stage.screenAtRest();
    x.xdotool({"type", "--delay", "20", "plan"});
    stage.screenAtRest();
    picture("past_meetings_search");
    // The back arrow stays while searching, though drawn dimmer: the corner still holds more than the page.
    const QImage corner = x.grab().copy(arrow);
    QSet<QRgb> colours;
    for (int y = 0; y < corner.height(); ++y)
      for (int xx = 0; xx < corner.width(); ++xx) colours.insert(corner.pixel(xx, y));
    EXPECT_GT(colours.size(), 4) << "no back arrow" << evidence("calendar_search_without_back");
  }
}

}  // namespace


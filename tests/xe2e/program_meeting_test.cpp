// Meetings in the real program on a virtual display, against the backend double and the media-server double,
// as a user meets them: a guest link typed into the meetings tab waits in the waiting room until the host
// admits us, and the room then plays the host's microphone on the speaker; in a meeting with two people whose
// cameras show a moving picture, their tiles move, the room's header shows the program's icon, chat goes both
// ways, our microphone mutes and unmutes, our screen is shared and covers its tile in two layouts, the layout
// menu reads from the left with its tick at the right, and leaving takes us back to the meetings tab. Judged
// from the screen, the speaker and the doubles' records. One program start serves the steps in order.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QImage>

#include <algorithm>

#include "program_meetings.h"
#include "signed_in_program.h"
#include "support/test_environment.h"

using namespace tolvane::test;
using tolvane::Json;

namespace {

// The pitch the lobby's host plays into the meeting.
constexpr double kHostTone = 660;
// The meeting room's colours: the leave button and our own chat bubbles, round controls at rest, a microphone
// that is off, and the other people's chat bubbles.
constexpr QRgb kAccentRed = 0xD74127;
constexpr QRgb kIdleGrey = 0x3A3A3C;
constexpr QRgb kMutedRed = 0x8B2E2A;
constexpr QRgb kFillNavy = 0x233548;
// The selected row of a menu.
constexpr QRgb kActiveBlue = 0x2F6FED;
// The orange of the program's icon.
constexpr QRgb kIconOrange = 0xD9502F;
// The yellow bar of our camera's test pattern.
constexpr QRgb kPatternYellow = 0xFBFB00;
// Our identity in every room: signed in, Avery joins as this user.
const QString kUs = QStringLiteral("user-101");

class MeetingUnderX : public SignedInProgram {
 protected:
  MeetingUnderX() : SignedInProgram("meeting_") { stage.meetings = true; }

  void seed() override {
    seedJoinableMeetings(stage.backend);
    scriptJoin("lobby-42", "hana", "Hana Host", {{"tone", kHostTone}});
  }

  QJsonValue sfu(const char* what, QJsonObject body) { return stage.sfu->control(QString::fromLatin1(what), body); }
  QString scriptJoin(const QString& room, const QString& identity, const QString& name, QJsonObject extra) {
    extra.insert("room", room);
    extra.insert("identity", identity);
    extra.insert("name", name);
    return sfu("script-join", extra).toObject().value("sid").toString();
  }
  // A participant's tracks in a room of the double, empty when it is not there.
  std::optional<QJsonArray> tracksOf(const QString& room, const QString& identity) {
    for (const QJsonValue p : sfu("participants", {{"room", room}}).toArray())
      if (p["identity"].toString() == identity) return p["tracks"].toArray();
    return std::nullopt;
  }
  bool inRoom(const QString& room, const QString& identity) { return tracksOf(room, identity).has_value(); }
  // Our microphone's muted flag as the double knows it; none before it is published.
  std::optional<bool> micMuted(const QString& room) {
    for (const QJsonValue t : tracksOf(room, kUs).value_or(QJsonArray()))
      if (t["source"].toInt() == 2) return t["muted"].toBool();
    return std::nullopt;
  }

  // Opens the meetings tab from the drawer: its list is asked for once it shows.
  bool openMeetingsTab() {
    const QString list = QStringLiteral("/api/organization/7/meetings");
    const auto before = sent("GET", list).size();
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (!stage.openDrawer()) continue;
      stage.clickInWindow(165, kMeetingsEntryY);
      if (waitUntil([&] { return sent("GET", list).size() > before; }, 8000)) {
        stage.screenAtRest();
        return true;
      }
    }
    return false;
  }

  // Types a meeting link into the meetings tab's join field and presses Enter. "Join with URL" opens the field;
  // once open it stays.
  void joinByLink(const QString& link) {
    const QPoint field = at(kJoinField.x(), kJoinField.y());
    if (!fieldColour_ || (stage.x.grab().pixel(field) & 0xFFFFFF) != *fieldColour_) {
      stage.clickInWindow(kJoinChip.x(), kJoinChip.y());
      stage.screenAtRest();
      fieldColour_ = stage.x.grab().pixel(field) & 0xFFFFFF;
    }
    // Clicked even when it opened with the keyboard in it: a slow build may hand the field the keyboard only
    // after the first keys went elsewhere.
    stage.x.clickAt(field);
    stage.x.xdotool({"key", "ctrl+a"});
    stage.x.xdotool({"type", "--delay", "20", link});
    stage.x.xdotool({"key", "Return"});
  }

  // The meeting room's leave button: the rightmost red disc near the bottom of the window (the share button
  // is red too while we share). The other controls of the bar sit at fixed distances to its left (a guest's
  // bar: microphone, camera, share, chat, people, layout, leave).
  QRect leaveButton() {
    const QRect w = window();
    const QRect lower(w.left(), w.bottom() - 140, w.width(), 140);
    QRect found;
    for (const QRect& b : stage.x.findColourBlocks(lower, kAccentRed, 0, 30))
      if (b.width() <= 70 && b.height() <= 70 && (found.isEmpty() || b.center().x() > found.center().x())) found = b;
    return found;
  }
  void clickBar(int fromLeave) {
    const QRect leave = leaveButton();
    ASSERT_FALSE(leave.isEmpty()) << evidence("meeting_no_bar");
    stage.x.clickAt(leave.center() + QPoint(fromLeave, 0));
  }
  // The tiles of the scripted cameras (their grey picture, on either side of its white bar), once they rest
  // in place. The bar moves on with every frame, and with it the grey's blocks: what holds still once the
  // tiles do is the rows the grey spans.
  QList<QRect> cameraTiles() {
    QList<QRect> tiles;
    QList<QPair<int, int>> rows;
    eventually([&] {
      const QList<QRect> seen = stage.x.findColourBlocks(window(), kCameraGrey, 6, 40);
      QList<QPair<int, int>> spans;
      for (const QRect& b : seen)
        if (!spans.contains(qMakePair(b.top(), b.bottom()))) spans << qMakePair(b.top(), b.bottom());
      const bool still = seen.size() >= 2 && spans == rows;
      tiles = seen;
      rows = spans;
      return still;
    });
    return tiles;
  }

  // The room's header shows the program's icon: the rounded orange square with its white letter, not the
  // plain square drawn when the image is missing.
  bool headerIconShown() {
    const QRect w = window();
    const QList<QRect> found =
        stage.x.findColourBlocks(QRect(w.topLeft(), QSize(160, kHeaderHeight)), kIconOrange, 8, 20);
    if (found.size() != 1 || found[0].width() > 40 || found[0].height() > 40) return false;
    const QRect icon = found[0];
    const QImage screen = stage.x.grab();
    bool letter = false;
    for (int y = icon.top(); y <= icon.bottom() && !letter; ++y)
      for (int x = icon.left(); x <= icon.right() && !letter; ++x) letter = qGray(screen.pixel(x, y)) > 240;
    const auto orange = [&](QPoint p) {
      const QRgb c = screen.pixel(p);
      return std::abs(qRed(c) - qRed(kIconOrange)) <= 8 && std::abs(qGreen(c) - qGreen(kIconOrange)) <= 8 &&
             std::abs(qBlue(c) - qBlue(kIconOrange)) <= 8;
    };
    const bool rounded = !orange(icon.topLeft()) && !orange(icon.topRight()) && !orange(icon.bottomLeft()) &&
                         !orange(icon.bottomRight());
    return letter && rounded;
  }

  // The stage between the header and the controls bar, where the tiles are.
  QRect stageArea() {
    const QRect w = window();
    return QRect(QPoint(w.left(), w.top() + kHeaderHeight), QPoint(w.right(), leaveButton().top() - 16));
  }
  // Every tile on the stage is covered by its picture: none shows its own navy beside a picture too narrow or
  // too low for it, or in place of one; and our tile shows our screen, not our camera.
  bool tilesCoveredByShare() {
    const QRect area = stageArea();
    return stage.x.findColourBlocks(area, kFillNavy, 1, 8).isEmpty() &&
           stage.x.findColourBlocks(area, kPatternYellow, 8, 20).isEmpty();
  }
  // Whether that holds in reads a while apart, once the cameras' grey (their tiles, and their copies in our
  // shared screen) stands in the layout `placed` accepts.
  bool shareCoversItsTileIn(const std::function<bool(const QList<QRect>&)>& placed) {
    if (!eventually([&] { return placed(stage.x.findColourBlocks(stageArea(), kCameraGrey, 6, 40)); })) return false;
    return ProgramStage::heldStill<bool>([&] { return tilesCoveredByShare(); }).value_or(false);
  }

  // The layout menu, opened with its button: its chosen row, the meeting's blue across the menu's width (the
  // widest: our shared screen shows the menu again, smaller).
  QRect openLayoutMenu() {
    const auto chosen = [&] {
      const QRect w = window();
      QRect widest;
      for (const QRect& b :
           stage.x.findColourBlocks(QRect(w.left(), w.center().y(), w.width(), w.height() / 2), kActiveBlue, 0, 20))
        if (b.width() > 3 * b.height() && b.width() > widest.width()) widest = b;
      return widest;
    };
    clickBar(kLayoutFromLeave);
    if (!eventually([&] { return !chosen().isEmpty(); })) return {};
    return ProgramStage::heldStill<QRect>(chosen).value_or(QRect());
  }
  // Whether any of `area`'s pixels is white (the menu's names and its tick).
  bool anyWhite(const QRect& area) {
    const QImage screen = stage.x.grab();
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if (qGray(screen.pixel(x, y)) > 200) return true;
    return false;
  }

  static constexpr int kHeaderHeight = 64;
  static constexpr int kMeetingsEntryY = 227;
  static constexpr QPoint kJoinChip{89, 127};
  static constexpr QPoint kJoinField{492, 217};
  static constexpr int kMicFromLeave = -419;
  static constexpr int kShareFromLeave = -249;
  static constexpr int kChatFromLeave = -187;
  static constexpr int kLayoutFromLeave = -63;
  // The scripted cameras' grey.
  static constexpr QRgb kCameraGrey = 0x606060;

 private:
  std::optional<QRgb> fieldColour_;
};

TEST_F(MeetingUnderX, AGuestLinkWaitsToBeAdmittedThenATwoPersonMeetingMovesChatsMutesSharesAndLeaves) {
  ASSERT_TRUE(openMeetingsTab()) << evidence("meeting_no_tab");
  // The tab's heading, to know the tab again after leaving.
  const QRect heading(at(16, 60), QSize(200, 40));
  const QImage tabHeading = stage.x.grab().copy(heading);
  {
    SCOPED_TRACE("a guest link: the waiting room, admitted, the host's tone");
    joinByLink(stage.backend.meetingsOrigin() + QStringLiteral("/lobby-42?join_code=lobby-code"));
    ASSERT_TRUE(eventually([&] {
      return !stage.backend.control("POST", "/meetings/waiting", {{"slug", "lobby-42"}})["waiting"].empty();
    })) << evidence("meeting_not_waiting");
    // The waiting room: its Leave button spans the bottom of the window.
    ASSERT_TRUE(eventually([&] {
      const QRect w = window();
      for (const QRect& b : stage.x.findColourBlocks(QRect(w.left(), w.bottom() - 120, w.width(), 120), kAccentRed, 0, 30))
        if (b.width() > w.width() / 2) return true;
      return false;
    })) << evidence("meeting_no_waiting_room");
    EXPECT_FALSE(inRoom("lobby-42", kUs)) << "not in the room before the host admits us";
    stage.backend.control("POST", "/meetings/admit", {{"slug", "lobby-42"}});
    ASSERT_TRUE(eventually([&] { return inRoom("lobby-42", kUs); })) << evidence("meeting_not_admitted");
    ASSERT_TRUE(eventually([&] { return !leaveButton().isEmpty(); })) << evidence("meeting_no_room");
    EXPECT_TRUE(stage.speakerHears(kHostTone)) << evidence("meeting_no_tone");
    stage.x.clickAt(leaveButton().center());
    EXPECT_TRUE(eventually([&] { return !inRoom("lobby-42", kUs); })) << evidence("meeting_lobby_stays");
    EXPECT_TRUE(eventually([&] { return leaveButton().isEmpty(); })) << evidence("meeting_lobby_screen_stays");
    stage.screenAtRest();
  }
  const QString carol = scriptJoin("sync-77", "carol", "Carol", {{"video", true}});
  const QString dana = scriptJoin("sync-77", "dana", "Dana", {{"video", true}, {"width", 640}, {"height", 360}});
  ASSERT_FALSE(carol.isEmpty() || dana.isEmpty());
  {
    SCOPED_TRACE("two people's cameras move in their tiles");
    joinByLink(stage.backend.meetingsOrigin() + QStringLiteral("/sync-77?join_code=sync-code"));
    ASSERT_TRUE(eventually([&] { return inRoom("sync-77", kUs); })) << evidence("meeting_sync_not_joined");
    ASSERT_TRUE(eventually([&] { return !leaveButton().isEmpty(); })) << evidence("meeting_sync_no_room");
    const QList<QRect> tiles = cameraTiles();
    ASSERT_GE(tiles.size(), 2) << evidence("meeting_no_tiles");
    for (const QRect& tile : tiles) {
      const QImage first = stage.x.grab().copy(tile);
      EXPECT_TRUE(eventually([&] { return stage.x.grab().copy(tile) != first; })) << evidence("meeting_tile_still");
    }
  }
  {
    SCOPED_TRACE("the room's header shows the program's icon");
    EXPECT_TRUE(eventually([&] { return headerIconShown(); })) << evidence("meeting_header_icon");
    picture("room");
  }
  {
    SCOPED_TRACE("chat both ways");
    clickBar(kChatFromLeave);
    // The sheet has slid up once its message field, across the foot of the window, stands still (the
    // cameras move on behind it: the screen never rests).
    const auto field = [&] {
      const QRect w = window();
      for (const QRect& b : stage.x.findColourBlocks(QRect(w.left(), w.bottom() - 90, w.width(), 90), kFillNavy, 0, 20))
        if (b.width() > w.width() / 2) return b;
      return QRect();
    };
    ASSERT_TRUE(eventually([&] { return !field().isEmpty(); })) << evidence("meeting_chat_not_open");
    ProgramStage::heldStill<QRect>(field);
    const QRect w = window();
    const QRect messages(w.left(), w.top() + w.height() / 3, w.width(), w.height() * 2 / 3 - 70);
    EXPECT_TRUE(stage.x.findColourBlocks(messages, kFillNavy, 0, 30).isEmpty()) << evidence("meeting_chat_not_empty");
    sfu("script-say", {{"room", "sync-77"}, {"identity", "carol"}, {"text", "Morning, everyone"}});
    EXPECT_TRUE(eventually([&] { return !stage.x.findColourBlocks(messages, kFillNavy, 0, 30).isEmpty(); }))
        << evidence("meeting_chat_not_shown");
    stage.x.clickAt(QPoint(w.center().x(), w.bottom() - 37));
    stage.x.xdotool({"type", "--delay", "20", "Hello from Avery"});
    stage.x.xdotool({"key", "Return"});
    EXPECT_TRUE(eventually([&] {
      for (const QJsonValue h : sfu("script-heard", {{"room", "sync-77"}, {"identity", "carol"}}).toArray())
        if (h["text"].toString() == "Hello from Avery" && h["from"].toString() == kUs) return true;
      return false;
    })) << evidence("meeting_chat_not_sent");
    // Our own bubble is red.
    EXPECT_TRUE(eventually([&] { return !stage.x.findColourBlocks(messages, kAccentRed, 0, 30).isEmpty(); }))
        << evidence("meeting_chat_own_not_shown");
    stage.x.xdotool({"key", "Escape"});
    EXPECT_TRUE(eventually([&] { return !leaveButton().isEmpty(); })) << evidence("meeting_chat_stays");
    ProgramStage::heldStill<QRect>([&] { return leaveButton(); });
  }
  {
    SCOPED_TRACE("mute and unmute");
    ASSERT_TRUE(eventually([&] { return micMuted("sync-77") == false; })) << evidence("meeting_no_mic");
    clickBar(kMicFromLeave);
    EXPECT_TRUE(eventually([&] { return micMuted("sync-77") == true; })) << evidence("meeting_not_muted");
    EXPECT_TRUE(eventually([&] { return stage.x.findColour(window(), kMutedRed).has_value(); })) << evidence("meeting_mute_not_shown");
    clickBar(kMicFromLeave);
    EXPECT_TRUE(eventually([&] { return micMuted("sync-77") == false; })) << evidence("meeting_not_unmuted");
  }
  {
    SCOPED_TRACE("share the screen");
    clickBar(kShareFromLeave);
    // The picker, centred over the window, has the screen chosen: its "Share", once it stands still.
    const QPoint share = window().center() + QPoint(161, 141);
    const auto shareLabel = [&] {
      return stage.x.findColour(QRect(share - QPoint(30, 12), QSize(60, 24)), kAccentRed).value_or(QPoint());
    };
    ASSERT_TRUE(eventually([&] { return !shareLabel().isNull(); })) << evidence("meeting_no_picker");
    ProgramStage::heldStill<QPoint>(shareLabel);
    stage.x.clickAt(share);
    const auto shareFrames = [&] {
      QString share;
      for (const QJsonValue t : tracksOf("sync-77", kUs).value_or(QJsonArray()))
        if (t["source"].toInt() == 3) share = t["sid"].toString();
      if (share.isEmpty()) return 0;
      return sfu("received", {{"room", "sync-77"}, {"identity", kUs}}).toObject()[share].toObject()["frames"].toInt();
    };
    EXPECT_TRUE(eventually([&] { return shareFrames() > 10; })) << evidence("meeting_share_not_received");
    // The automatic layout puts our share in the main tile, the cameras in the strip below it (and smaller
    // in the share).
    EXPECT_TRUE(shareCoversItsTileIn([](const QList<QRect>& grey) {
      return !grey.isEmpty() && std::all_of(grey.begin(), grey.end(), [](const QRect& b) { return b.height() <= 110; });
    })) << evidence("meeting_share_not_covering");
    picture("share");
  }
  {
    SCOPED_TRACE("the layout menu: the names from the left, the chosen one's tick at the right");
    const QRect chosen = openLayoutMenu();
    ASSERT_FALSE(chosen.isEmpty()) << evidence("meeting_no_layout_menu");
    picture("layout_menu");
    // A band of a row from `from` pixels after its left edge to `to` pixels before its right one.
    const auto band = [](const QRect& row, int from, int to) {
      return QRect(QPoint(row.left() + from, row.top() + 2), QPoint(row.right() - to, row.bottom() - 2));
    };
    const char* rows = "meeting_layout_menu_rows";
    EXPECT_TRUE(anyWhite(band(chosen, 0, chosen.width() - 40))) << "the chosen name at the left\n" << evidence(rows);
    EXPECT_TRUE(anyWhite(band(chosen, chosen.width() - 40, 0))) << "its tick at the right\n" << evidence(rows);
    EXPECT_FALSE(anyWhite(band(chosen, 70, 45))) << "nothing between them\n" << evidence(rows);
    // The other three rows follow it, two pixels apart.
    const int pitch = chosen.height() + 2;
    for (int row = 1; row <= 3; ++row) {
      const QRect next = chosen.translated(0, row * pitch);
      EXPECT_TRUE(anyWhite(band(next, 0, next.width() - 40))) << "row " << row << ": its name at the left\n"
                                                              << evidence(rows);
      EXPECT_FALSE(anyWhite(band(next, next.width() - 40, 0))) << "row " << row << ": nothing at the right\n"
                                                               << evidence(rows);
    }
    // "Tiled": our share in a tile of the grid beside the cameras' (and smaller in the share).
    stage.x.clickAt(chosen.center() + QPoint(0, pitch));
    EXPECT_TRUE(shareCoversItsTileIn([](const QList<QRect>& grey) {
      return std::any_of(grey.begin(), grey.end(), [](const QRect& b) { return b.height() > 200; });
    })) << evidence("meeting_tiled_share_not_covering");
    picture("share_tiled");
  }
  {
    SCOPED_TRACE("stop sharing");
    clickBar(kShareFromLeave);
    EXPECT_TRUE(eventually([&] {
      for (const QJsonValue t : tracksOf("sync-77", kUs).value_or(QJsonArray()))
        if (t["source"].toInt() == 3) return false;
      return true;
    })) << evidence("meeting_share_not_stopped");
  }
  {
    SCOPED_TRACE("leave: gone from the room, back on the meetings tab");
    stage.x.clickAt(leaveButton().center());
    EXPECT_TRUE(eventually([&] { return !inRoom("sync-77", kUs); })) << evidence("meeting_sync_stays");
    EXPECT_TRUE(eventually([&] { return stage.x.grab().copy(heading) == tabHeading; })) << evidence("meeting_not_back");
  }
  {
    SCOPED_TRACE("every pipeline went down cleanly");
    stage.programOutput += stage.program.readAll();
    const QString output = QString::fromUtf8(stage.programOutput);
    EXPECT_FALSE(output.contains(QLatin1String("CRITICAL"))) << evidence("meeting_criticals");
    EXPECT_FALSE(output.contains(QLatin1String("No echo probe"))) << evidence("meeting_echo_probe");
    EXPECT_FALSE(output.contains(QLatin1String("media failure"))) << evidence("meeting_media_failure");
  }
}

}  // namespace

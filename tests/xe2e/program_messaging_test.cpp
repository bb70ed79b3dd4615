// The messaging screens in the real program on a virtual display, used as Avery uses them: a chats row loses
// its unread count once the chat was read and a live message then counts from nothing; a direct chat started
// from "New Chat" and written in stands first in the chats list; a text sent while the realtime line was cut
// leads the texts list and the recent activity once the line is back, and one Avery sent from another device
// keeps its conversation's count in both; the texts list names a number as the directory does; the line sheet
// stands on its own panel; the bottom bar dims under a dialog; at the window's minimum size the drawer opens
// over the whole window. Judged from the backend double's record and the screen's colours; the pictures are
// saved beside the failures' evidence ("messaging_shot_*").
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>
#include <tuple>

#include "signed_in_program.h"
#include "support/test_environment.h"

using namespace tolvane::test;
using tolvane::Json;

namespace {

// A row's unread count: its pill's fill.
constexpr QRgb kUnreadPill = 0x1C4646;
// The recent activity's unread count.
constexpr QRgb kSidebarPill = 0x1D4641;
// The pages' and the drawers' background.
constexpr QRgb kDrawerFill = 0x112336;
// A conversation row's fill.
constexpr QRgb kRowFill = 0x172B41;
// The line sheet's panel.
constexpr QRgb kSheetPanel = 0x20384F;
const QString kTeamChats = QStringLiteral("/api/organization/7/team-chat");

class MessagingUnderX : public SignedInProgram {
 protected:
  MessagingUnderX() : SignedInProgram("messaging_") {}
  // The demo's conversations (a group of four with two unread first among the chats, three dozen texts on
  // Avery's line); the directory names two of the texts' numbers: one that the conversation names otherwise,
  // one it names by its number only.
  void seed() override {
    stage.backend.control("POST", QStringLiteral("/accounts/permissions"),
                          {{"user_id", 101},
                           {"permissions", {"sms.read", "sms.send", "teamchat.read", "contact.read", "contact.create",
                                            "contact.update", "note.read", "note.create"}}});
    stage.backend.control("POST", QStringLiteral("/messaging/contacts"), {{"org", 7}, {"demo", 3}, {"rights_for", {101}}});
    Json contacts = Json::array();
    for (const auto& [id, name, number] : {std::tuple{9000, "Ada Okafor", "+15125551000"},
                                           std::tuple{9101, "Riley Chen-Park", "+15125552001"},
                                           std::tuple{9102, "Dana Whitfield", "+15125552016"}})
      contacts.push_back({{"id", id}, {"organization_id", 7}, {"name", name}, {"phone_number", number},
                          {"email", ""}, {"user_id", nullptr}, {"did_id", nullptr}, {"active", true}});
    stage.backend.control("POST", QStringLiteral("/messaging/contacts"), {{"org", 7}, {"contacts", contacts}});
    const Json demo = stage.backend.control("POST", QStringLiteral("/messaging/demo"), {{"organization_id", 7}, {"user_id", 101}});
    ASSERT_TRUE(demo.value("ok", false)) << demo.dump();
  }

  // A point of the window at its size when the program starts, from its top left corner.
  void tap(int x, int y) {
    stage.x.clickAt(at(x, y));
    // Off the control: a hovered row or button shows another colour.
    stage.x.moveTo(at(4, -4));
  }
  // The first chats row's unread count, by its pill at the row's right end.
  bool firstRowCounts() {
    const QRect row(at(960, 70), QSize(120, 50));
    return !stage.x.findColourBlocks(row, kUnreadPill, 0, 12).isEmpty();
  }
  // A colour of the first chats row's avatar, left of its initials.
  QRgb firstRowAvatar() { return stage.x.grab().pixel(at(313, 90)) & 0xFFFFFF; }
  // The same for row `index` (from 0) of the texts list, under its line selector, and whether that row shows
  // an unread count.
  QRgb textRowAvatar(int index) { return stage.x.grab().pixel(at(314, 160 + 61 * index)) & 0xFFFFFF; }
  bool textRowCounts(int index) {
    return !stage.x.findColourBlocks(QRect(at(960, 130 + 61 * index), QSize(120, 50)), kUnreadPill, 0, 12).isEmpty();
  }
  // The first row of the recent activity beside every tab: its avatar's colour and its unread count.
  QRgb sidebarRowAvatar() { return stage.x.grab().pixel(at(28, 135)) & 0xFFFFFF; }
  bool sidebarRowCounts() {
    return !stage.x.findColourBlocks(QRect(at(205, 110), QSize(50, 50)), kSidebarPill, 0, 12).isEmpty();
  }
  // The shell's bottom bar, by the pill under its open tab (the accent at 22 % over the bar).
  bool bottomBarBright() {
    const QRect w = window();
    return !stage.x.findColourBlocks(QRect(w.left(), w.bottom() - 75, w.width(), 75), ProgramStage::kSelectedTab, 6, 30).isEmpty();
  }
  // The team-chat requests `method` to paths matching `pattern`, from record number `from` on.
  QList<Json> chatRequests(const char* method, const QString& pattern, size_t from = 0) {
    const QRegularExpression match(pattern);
    const Json all = stage.backend.requests();
    QList<Json> found;
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].value("method", "") == method && match.match(QString::fromStdString(all[i].value("path", ""))).hasMatch())
        found << all[i];
    return found;
  }
  size_t recorded() { return stage.backend.requests().size(); }
  // The app bar's first button: the drawer's menu while a tab's list shows, a room's back arrow over it.
  QImage firstButton() { return stage.x.grab().copy(QRect(at(0, 0), QSize(56, 60))); }
  // Leaves a room with its back arrow, until the list's app bar is back.
  bool backToList() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      stage.screenAtRest();
      if (firstButton() == menuButton_) return true;
      tap(28, 30);
      waitUntil([&] { return firstButton() == menuButton_; }, 8000);
    }
    return firstButton() == menuButton_;
  }
  QImage menuButton_;
  bool atRestUntil(const std::function<bool()>& done) {
    return eventually([&] {
      stage.screenAtRest();
      return done();
    });
  }
};

TEST_F(MessagingUnderX, ChatsRowsFollowReadsLiveMessagesAndNewChats) {
  ASSERT_TRUE(openShellTab(-110)) << evidence("messaging_chats_not_opened");
  ASSERT_TRUE(atRestUntil([&] { return firstRowCounts(); })) << evidence("messaging_no_unread_group");
  picture("chats");
  menuButton_ = firstButton();
  const QRgb groupAvatar = firstRowAvatar();
  int groupId = 0;
  {
    SCOPED_TRACE("the group read in its room");
    const size_t before = recorded();
    tap(682, 98);
    ASSERT_TRUE(eventually([&] { return !chatRequests("POST", kTeamChats + QStringLiteral("/\\d+/read$"), before).isEmpty(); }))
        << evidence("messaging_group_not_read");
    const QString path = QString::fromStdString(
        chatRequests("POST", kTeamChats + QStringLiteral("/\\d+/read$"), before)[0].value("path", ""));
    groupId = path.section(QLatin1Char('/'), -2, -2).toInt();
    stage.screenAtRest();
    picture("group_room");
    ASSERT_TRUE(backToList()) << evidence("messaging_group_room_stays");
    ASSERT_TRUE(atRestUntil([&] { return !firstRowCounts() && firstRowAvatar() == groupAvatar; }))
        << "the row keeps its count" << evidence("messaging_row_kept_count");
    picture("chats_read");
  }
  {
    SCOPED_TRACE("a live message in the group counts from nothing");
    const Json delivered = stage.backend.control(
        "POST", QStringLiteral("/messaging/incoming"),
        {{"user_id", 101}, {"event", "team-chat.incoming"}, {"chat_id", groupId},
         {"message", {{"body", "Desk phones are back up"}, {"sender_type", "user"}, {"sender_id", 306},
                      {"sender", {{"id", 306}, {"name", "Dana Ortiz"}}}, {"direction", "incoming"}, {"status", "sent"}}}});
    ASSERT_TRUE(delivered.value("ok", false)) << delivered.dump();
    ASSERT_TRUE(atRestUntil([&] { return firstRowCounts(); })) << evidence("messaging_live_not_counted");
    picture("chats_live");
  }
  {
    SCOPED_TRACE("a direct chat started from New Chat and written in stands first");
    const size_t before = recorded();
    tap(1048, 730);  // the round "+" above the bottom bar
    stage.screenAtRest();
    tap(409, 724);  // "Chat with User"
    ASSERT_TRUE(eventually([&] { return !chatRequests("GET", kTeamChats + QStringLiteral("/users$"), before).isEmpty(); }))
        << evidence("messaging_no_colleagues");
    stage.screenAtRest();
    picture("new_chat_sheet");
    tap(348, 660);  // Eli Brooks, the colleague Avery has no direct chat with
    tap(682, 814);  // Send
    ASSERT_TRUE(eventually([&] { return !chatRequests("POST", kTeamChats + QStringLiteral("$"), before).isEmpty(); }))
        << evidence("messaging_chat_not_created");
    const Json created = chatRequests("POST", kTeamChats + QStringLiteral("$"), before)[0].value("json", Json::object());
    EXPECT_EQ(created.value("participant_ids", Json::array()), Json::array({304})) << created.dump();
    // The room opens once the chat was made: its messages are asked for.
    ASSERT_TRUE(eventually([&] { return !chatRequests("GET", kTeamChats + QStringLiteral("/\\d+$"), before).isEmpty(); }))
        << evidence("messaging_room_not_opened");
    stage.screenAtRest();
    picture("direct_room_empty");
    const size_t opened = recorded();
    tap(689, 760);  // the composer
    stage.x.xdotool({"type", "--delay", "20", "Can you cover the front desk at noon?"});
    stage.x.xdotool({"key", "Return"});
    ASSERT_TRUE(eventually([&] { return !chatRequests("POST", kTeamChats + QStringLiteral("/\\d+/send$"), opened).isEmpty(); }))
        << evidence("messaging_not_sent");
    stage.screenAtRest();
    picture("direct_room");
    ASSERT_TRUE(backToList()) << evidence("messaging_direct_room_stays");
    ASSERT_TRUE(atRestUntil([&] { return firstRowAvatar() != groupAvatar; }))
        << "the group still leads the list" << evidence("messaging_new_chat_not_first");
    picture("chats_new_first");
  }
}

TEST_F(MessagingUnderX, TextsAndSheetsAndTheDrawerAtTheMinimumSize) {
  {
    SCOPED_TRACE("the Text tab");
    ASSERT_TRUE(openShellTab(0)) << evidence("messaging_texts_not_opened");
    stage.screenAtRest();
    picture("texts");
  }
  {
    SCOPED_TRACE("a text sent while the realtime line was cut leads both lists once it is back");
    // Both lists are up once Morgan Ellis's conversation, with one unread, leads them.
    ASSERT_TRUE(atRestUntil([&] { return textRowCounts(0) && sidebarRowCounts(); })) << evidence("messaging_texts_not_loaded");
    // Jamie Ortiz's conversation (the demo's third, 1003), third in the list and read, is the one written in.
    const QRgb jamie = textRowAvatar(2);
    const QRgb sidebarFirst = sidebarRowAvatar();
    ASSERT_NE(textRowAvatar(0), jamie);
    ASSERT_FALSE(textRowCounts(2));
    stage.backend.socketDrop(101);
    const auto lineDown = [&] {
      for (const Json& client : stage.backend.socketClients())
        if (client.value("user_id", 0) == 101) return false;
      return true;
    };
    ASSERT_TRUE(eventually(lineDown));
    const Json delivered = stage.backend.control(
        "POST", QStringLiteral("/messaging/incoming"),
        {{"user_id", 101}, {"event", "sms.incoming"}, {"chat_id", 1003},
         {"message", {{"body", "Running late, sorry"}, {"direction", "inbound"}, {"sender_type", "contact"}, {"status", "received"}}}});
    ASSERT_TRUE(delivered.value("ok", false)) << delivered.dump();
    ASSERT_TRUE(atRestUntil([&] { return sidebarRowAvatar() != sidebarFirst && sidebarRowCounts(); }))
        << "the recent activity did not reload after the line came back" << evidence("messaging_sidebar_after_cut");
    EXPECT_TRUE(atRestUntil([&] { return textRowAvatar(0) == jamie && textRowCounts(0); }))
        << "the Text tab kept its rows from before the cut" << evidence("messaging_texts_after_cut");
    picture("texts_after_cut");
  }
  {
    SCOPED_TRACE("a text Avery sent from another device keeps the count in both lists");
    // Quinn Murphy's conversation, ninth now, with three unread.
    const QRgb quinn = textRowAvatar(8);
    ASSERT_TRUE(textRowCounts(8));
    const QRgb sidebarFirst = sidebarRowAvatar();
    const Json delivered = stage.backend.control(
        "POST", QStringLiteral("/messaging/incoming"),
        {{"user_id", 101}, {"event", "sms.incoming"}, {"chat_id", 1009},
         {"message", {{"body", "On it, calling you at 4"}, {"direction", "outbound"}, {"sender_type", "user"},
                      {"sender_id", 101}, {"status", "sent"}}}});
    ASSERT_TRUE(delivered.value("ok", false)) << delivered.dump();
    ASSERT_TRUE(atRestUntil([&] { return textRowAvatar(0) == quinn && sidebarRowAvatar() != sidebarFirst; }))
        << evidence("messaging_own_text_not_first");
    EXPECT_TRUE(textRowCounts(0)) << evidence("messaging_own_text_count_in_texts");
    EXPECT_TRUE(sidebarRowCounts()) << "the recent activity dropped the count" << evidence("messaging_own_text_count_in_sidebar");
    picture("texts_own_from_elsewhere");
  }
  {
    SCOPED_TRACE("texts named from the directory; the line sheet on its panel");
    tap(687, 93);  // the line selector above the list
    const auto panel = [&] {
      for (const QRect& block : stage.x.findColourBlocks(window(), kSheetPanel, 0, 200))
        if (block.width() >= window().width() - 8) return true;
      return false;
    };
    ASSERT_TRUE(atRestUntil(panel)) << evidence("messaging_line_sheet_without_panel");
    picture("line_sheet");
    stage.x.xdotool({"key", "Escape"});
    ASSERT_TRUE(atRestUntil([&] { return !panel() && bottomBarBright(); })) << evidence("messaging_line_sheet_stays");
    // A conversation the backend names by its number alone is found by the directory's name.
    tap(1029, 29);  // the app bar's search
    stage.screenAtRest();
    stage.x.xdotool({"type", "--delay", "20", "Whitfield"});
    // One row is left, on the rows' fill, where the whole list stood.
    const auto oneRow = [&] {
      const QList<QRect> rows = stage.x.findColourBlocks(QRect(at(300, 120), at(1080, 700)), kRowFill, 0, 40);
      return rows.size() == 1 && rows[0].height() < 80;
    };
    EXPECT_TRUE(atRestUntil(oneRow)) << "the directory's name finds no conversation" << evidence("messaging_search_by_name");
    picture("texts_search");
  }
  {
    SCOPED_TRACE("the bottom bar dims under a dialog");
    ASSERT_TRUE(openShellTab(110)) << evidence("messaging_contacts_not_opened");
    // The first contact's page, then its sidebar's "Add note" dialog at the notes card's foot.
    const size_t before = recorded();
    QRect notes;
    const auto notesCard = [&] {
      const QRect w = window();
      const QList<QRect> blocks =
          stage.x.findColourBlocks(QRect(w.right() - 330, w.top() + 60, 330, w.height() - 60), kPanel, 0, 40);
      // The sidebar's own place shares the cards' fill around its frame: a block holding another is no card.
      QList<QRect> cards;
      for (const QRect& block : blocks)
        if (std::none_of(blocks.begin(), blocks.end(), [&](const QRect& o) { return o != block && block.contains(o); }))
          cards << block;
      return cards.size() >= 4 ? cards.last() : QRect();
    };
    for (int attempt = 0; attempt < 5 && notes.isEmpty(); ++attempt) {
      if (chatRequests("GET", QStringLiteral("/note$"), before).isEmpty()) tap(420, 100);
      eventually([&] {
        stage.screenAtRest();
        return !(notes = notesCard()).isEmpty();
      });
    }
    ASSERT_FALSE(notes.isEmpty()) << evidence("messaging_no_contact_page");
    ASSERT_TRUE(bottomBarBright()) << evidence("messaging_no_bar_on_page");
    stage.x.clickAt(QPoint(notes.center().x(), notes.bottom() - 29));
    ASSERT_TRUE(atRestUntil([&] {
      for (const QRect& block : stage.x.findColourBlocks(window(), kPanel, 0, 40))
        if (std::abs(block.width() - 380) <= 4) return true;
      return false;
    })) << evidence("messaging_no_note_dialog");
    picture("dialog");
    EXPECT_FALSE(bottomBarBright()) << "the bar stays bright over the dialog" << evidence("messaging_bar_bright");
    stage.x.xdotool({"key", "Escape"});
    ASSERT_TRUE(atRestUntil([&] { return bottomBarBright(); })) << evidence("messaging_dialog_stays");
  }
  {
    SCOPED_TRACE("the contact page's sidebar drawer at the minimum size");
    stage.x.xdotool({"windowsize", stage.mainWindow(), "200", "200"});
    stage.screenAtRest();
    picture("minimum");
    stage.clickInWindow(-28, 30);  // the narrow header's menu, at its right end
    stage.screenAtRest();
    picture("minimum_menu");
    // "Media, Links, Notes", the menu's first entry, under the button.
    stage.x.clickAt(at(-28, 30) + QPoint(40, 40));
    stage.x.moveTo(at(4, -4));
    stage.screenAtRest();
    picture("minimum_drawer");
    // The drawer (the page's fill, undimmed) ends above the bottom bar, whose open tab shows beneath it.
    QRect drawer;
    for (const QRect& block : stage.x.findColourBlocks(window(), kDrawerFill, 0, 200))
      if (block.height() > drawer.height()) drawer = block;
    const QRect w = window();
    const QList<QRect> pill = stage.x.findColourBlocks(QRect(w.left(), w.bottom() - 75, w.width(), 75), ProgramStage::kSelectedTab, 6, 30);
    ASSERT_FALSE(drawer.isEmpty()) << evidence("messaging_no_sidebar_drawer");
    ASSERT_EQ(pill.size(), 1) << evidence("messaging_bar_under_drawer");
    EXPECT_LT(drawer.bottom(), pill[0].top()) << evidence("messaging_drawer_under_bar");
  }
}

}  // namespace

// A contact's page in the real program on a virtual display, driven as a user drives it: from the Contacts tab
// a contact opens in the shell's tab body with its feed and its sidebar; a note written in the sidebar reaches
// the backend double and is still there when the page is left and opened again; a link shared in the
// conversation goes to the desktop's URL handler. Judged from the backend double's record, its notes, the
// addresses the URL handler was handed and the sidebar's cards as they show on the screen.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>

#include "signed_in_program.h"
#include "support/test_environment.h"

using namespace tolvane::test;
using tolvane::Json;

namespace {

const char* const kNotesPath = "/api/organization/7/note";
const QString kLink = QStringLiteral("https://northwind.example/quotes/2026-114");

class ContactPageUnderX : public SignedInProgram {
 protected:
  ContactPageUnderX() : SignedInProgram("contact_") {}
  void seed() override {
    // Avery may see and keep notes on contacts; three contacts, each with calls, voicemails and texts, the
    // last text sharing a link.
    stage.backend.control("POST", QStringLiteral("/accounts/permissions"),
                          {{"user_id", 101},
                           {"permissions", {"contact.read", "contact.create", "contact.update", "note.read",
                                            "note.create", "note.delete", "sms.send"}}});
    stage.backend.control("POST", QStringLiteral("/messaging/contacts"), {{"org", 7}, {"demo", 3}, {"rights_for", {101}}});
    const Json seeded = stage.backend.control("POST", QStringLiteral("/messaging/contact-activity"),
                                              {{"organization_id", 7}, {"user_id", 101}, {"count", 3},
                                               {"link", kLink.toStdString()}});
    ASSERT_TRUE(seeded.value("ok", false)) << seeded.dump();
  }

  size_t recorded() { return stage.backend.requests().size(); }

  // The contact whose notes the program asked for from record number `from` on (the page's sidebar loads them
  // when it opens), or 0.
  int notesAskedFor(size_t from) {
    const Json all = stage.backend.requests();
    for (size_t i = from; i < all.size(); ++i) {
      if (all[i].value("method", "") != "GET" || all[i].value("path", "") != kNotesPath) continue;
      const Json ids = all[i].value("query", Json::object()).value("contact_id", Json::array());
      if (!ids.empty()) return QString::fromStdString(ids[0].get<std::string>()).toInt();
    }
    return 0;
  }
  // Whether the program asked for the call records of `number` from record number `from` on.
  bool callRecordsAskedFor(const QString& number, size_t from) {
    const Json all = stage.backend.requests();
    for (size_t i = from; i < all.size(); ++i)
      if (QString::fromStdString(all[i].value("path", "")).endsWith(QStringLiteral("/cdr")) &&
          QString::fromStdString(all[i].value("query", Json::object()).dump()).contains(number))
        return true;
    return false;
  }
  Json storedNotes() { return stage.backend.control("GET", QStringLiteral("/notes?org=7")).value("notes", Json::array()); }

  // The sidebar's cards along the window's right edge, top to bottom: identity, media, links, notes. The
  // sidebar's own place shares their fill around its frame: a block holding another is not a card.
  QList<QRect> sidebarCards() {
    const QRect window = stage.clientArea().value_or(QRect());
    const QRect strip(window.right() - 330, window.top() + 60, 330, window.height() - 60);
    const QList<QRect> blocks = stage.x.findColourBlocks(strip, kPanel, 0, 40);
    QList<QRect> cards;
    for (const QRect& block : blocks) {
      const bool holdsAnother = std::any_of(blocks.begin(), blocks.end(), [&](const QRect& other) {
        return other != block && block.contains(other);
      });
      if (!holdsAnother) cards << block;
    }
    return cards;
  }
  // The cards once the conversation's link shows in the links card (a link tile is taller than "No links yet").
  QList<QRect> loadedCards() {
    QList<QRect> cards;
    waitUntil([&] {
      stage.screenAtRest();
      cards = sidebarCards();
      return cards.size() == 4 && cards[2].height() >= 95;
    }, kPatienceMs);
    return cards;
  }

  // Opens the Contacts tab (the fourth of five along the bottom bar) and then the first contact of its list;
  // the id of the contact whose page opened, or 0. `rowY` keeps where the contact's row was.
  int openFirstContact(int* rowY) {
    XSession& x = stage.x;
    const auto window = stage.clientArea();
    if (!window) return 0;
    area_ = *window;
    x.xdotool({"windowactivate", "--sync", stage.mainWindow()});
    // The bar marks the open tab with a faint accent pill; tried again while the shell may still be settling.
    const QPoint tab(window->center().x() + 110, window->bottom() - 45);
    const QRect slot(tab - QPoint(50, 30), QSize(100, 60));
    const auto contactsTabOpen = [&] { return !x.findColourBlocks(slot, ProgramStage::kSelectedTab, 6, 30).isEmpty(); };
    // Judged at rest: while a page slides, another tab's pill passes through the slot.
    const auto contactsTabOpenAtRest = [&] {
      stage.screenAtRest();
      return contactsTabOpen();
    };
    for (int attempt = 0; attempt < 10 && !contactsTabOpenAtRest(); ++attempt) {
      x.clickAt(tab);
      waitUntil(contactsTabOpen, 3000);
    }
    if (!contactsTabOpenAtRest()) return 0;
    menuButton_ = firstButton();
    // The rows start below the app bar, beside the recent-activity sidebar (280 wide): down the list's left
    // part until a row takes the click.
    for (int y = 100; y <= 340; y += 20) {
      if (const int opened = tapRow(y)) {
        *rowY = y;
        return opened;
      }
    }
    return 0;
  }

  // Opens `contactId`'s page again from the list: its row first (twice), then the rows around it, should the
  // row kept be a neighbour's. A row that opens another contact is left with the page's back button.
  bool reopenContact(int contactId, int rowY) {
    // The pointer leaves the back button: over the list's menu button it would show a hover there.
    stage.x.moveTo(QPoint(area_.left() + 280 + 140, area_.top() + rowY));
    QList<int> rows{rowY, rowY};
    for (int step = 20; step <= 240; step += 20) rows << rowY - step << rowY + step;
    for (const int y : rows) {
      if (y < 100 || y > 340) continue;
      const int opened = tapRow(y);
      if (opened == contactId) return true;
      if (opened != 0) {
        stage.x.clickAt(area_.topLeft() + QPoint(28, 30));
        stage.x.moveTo(QPoint(area_.left() + 280 + 140, area_.top() + y));
        stage.screenAtRest();
      }
    }
    return false;
  }

 private:
  // The app bar's first button: the drawer's menu while the list shows; a contact's page has its back button
  // there. (The rest of the bar changes as the accounts register: signal bars, presence.)
  QImage firstButton() { return stage.x.grab().copy(QRect(area_.topLeft(), QSize(56, 60))); }
  bool listShows() { return firstButton() == menuButton_; }
  // Taps the list at `y` once the list shows, and returns the contact whose page opened, or 0. A tap on a page
  // that opens late would land on its feed (a call's row calls back), so each tap is given time to open one;
  // one that took the list away opened a page, whose notes request is waited for.
  int tapRow(int y) {
    if (!waitUntil([&] { return listShows(); }, 15000)) return 0;
    const size_t from = recorded();
    stage.x.clickAt(QPoint(area_.left() + 280 + 140, area_.top() + y));
    const auto asked = [&] { return notesAskedFor(from) != 0; };
    if (waitUntil(asked, 8000) || (!listShows() && eventually(asked))) return notesAskedFor(from);
    return 0;
  }

  QRect area_;
  QImage menuButton_;
};

TEST_F(ContactPageUnderX, AContactsPageShowsItsFeedAndSidebarKeepsANoteAndOpensASharedLink) {
  XSession& x = stage.x;
  int rowY = 0;
  const size_t opened = recorded();
  const int contactId = openFirstContact(&rowY);
  ASSERT_GE(contactId, 9000) << evidence("contact_not_opened");
  const QString number = QStringLiteral("+1512555%1").arg(1000 + contactId - 9000);
  {
    SCOPED_TRACE("the page shows the contact's feed and sidebar");
    EXPECT_TRUE(eventually([&] { return callRecordsAskedFor(number, opened); })) << "the feed's calls";
    const QList<QRect> cards = loadedCards();
    ASSERT_EQ(cards.size(), 4) << evidence("contact_sidebar");
    EXPECT_TRUE(x.findColour(cards[0], kAccent).has_value()) << "the identity card's call button";
  }
  {
    SCOPED_TRACE("a note written in the sidebar reaches the double");
    const QList<QRect> cards = loadedCards();
    ASSERT_EQ(cards.size(), 4);
    const int emptyNotesHeight = cards[3].height();
    const QString text = QStringLiteral("Asked for the revised quote by Friday");
    // "Add note" ends the notes card; the dialog it opens is the one card-coloured block of its width.
    x.clickAt(QPoint(cards[3].center().x(), cards[3].bottom() - 29));
    const QRect window = stage.clientArea().value_or(QRect());
    QRect dialog;
    ASSERT_TRUE(eventually([&] {
      for (const QRect& block : x.findColourBlocks(window, kPanel, 0, 40))
        if (std::abs(block.width() - 380) <= 4) dialog = block;
      return !dialog.isEmpty();
    })) << evidence("contact_no_note_dialog");
    stage.screenAtRest();
    x.xdotool({"type", "--delay", "20", text});
    const size_t before = recorded();
    // "Save", the last of the dialog's buttons, at its lower right.
    x.clickAt(QPoint(dialog.right() - 18 - 20, dialog.bottom() - 14 - 12));
    ASSERT_TRUE(eventually([&] {
      for (const Json& note : storedNotes())
        if (note.value("content", "") == text.toStdString()) return true;
      return false;
    })) << evidence("contact_note_not_stored");
    const Json posted = stage.backend.requestsTo(QString::fromLatin1(kNotesPath));
    bool sentByContact = false;
    for (size_t i = 0; i < posted.size(); ++i)
      if (posted[i].value("method", "") == "POST")
        sentByContact = posted[i].value("json", Json::object()).value("contact_id", 0) == contactId;
    EXPECT_TRUE(sentByContact) << "the note belongs to the contact";
    EXPECT_GT(recorded(), before);

    SCOPED_TRACE("left and opened again, the page still shows the note");
    const auto frame = stage.clientArea();
    ASSERT_TRUE(frame);
    // The page's back button, at the header's left end, closes the pane and the list shows again.
    x.clickAt(frame->topLeft() + QPoint(28, 30));
    stage.screenAtRest();
    ASSERT_TRUE(reopenContact(contactId, rowY)) << evidence("contact_not_reopened");
    const QList<QRect> again = loadedCards();
    ASSERT_EQ(again.size(), 4) << evidence("contact_sidebar_again");
    EXPECT_GT(again[3].height(), emptyNotesHeight + 20) << "the notes card holds the note" << evidence("contact_note_gone");
  }
  {
    SCOPED_TRACE("the shared link goes to the URL handler");
    const QList<QRect> cards = loadedCards();
    ASSERT_EQ(cards.size(), 4);
    x.clickAt(QPoint(cards[2].center().x(), cards[2].bottom() - 35));
    ASSERT_TRUE(eventually([&] { return stage.openedUrls().contains(kLink); }))
        << stage.openedUrls().join(QStringLiteral(", ")).toStdString() << evidence("contact_link");
    EXPECT_EQ(stage.openedUrls(), QStringList{kLink}) << "only the link was handed on";
  }
}

// The contacts of this case carry their line and owner on the server (line 41, Avery).
class ContactPageWithLinesUnderX : public ContactPageUnderX {
 protected:
  void seed() override {
    stage.backend.control("POST", QStringLiteral("/accounts/permissions"),
                          {{"user_id", 101},
                           {"permissions", {"contact.read", "contact.create", "contact.update", "note.read",
                                            "note.create", "note.delete", "sms.send"}}});
    stage.backend.control("POST", QStringLiteral("/messaging/contacts"), {{"org", 7}, {"demo", 3}, {"rights_for", {101}}});
    Json contacts = Json::array();
    for (int i = 0; i < 3; ++i)
      contacts.push_back({{"id", 9000 + i}, {"organization_id", 7}, {"name", "Demo " + std::to_string(i)},
                          {"phone_number", "+1512555" + std::to_string(1000 + i)}, {"email", ""},
                          {"user_id", 101}, {"did_id", 41}, {"active", true}});
    stage.backend.control("POST", QStringLiteral("/messaging/contacts"), {{"org", 7}, {"contacts", contacts}});
    // The first contact's conversation holds 400 texts more.
    const Json seeded = stage.backend.control("POST", QStringLiteral("/messaging/contact-activity"),
                                              {{"organization_id", 7}, {"user_id", 101}, {"count", 3},
                                               {"link", kLink.toStdString()}, {"long_texts", 400}});
    ASSERT_TRUE(seeded.value("ok", false)) << seeded.dump();
  }
  int cdrRequestsFrom(size_t from) {
    const Json all = stage.backend.requests();
    int n = 0;
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].value("path", "") == "/api/organization/7/cdr") ++n;
    return n;
  }
};

// A conversation of 400 texts opens at its newest texts; a call placed from the contact's page shows on the
// page once it has ended, without the server pushing the record; an edit from the page sends the contact's
// own line and owner.
TEST_F(ContactPageWithLinesUnderX, ACallFromThePageShowsOnItAndAnEditKeepsTheLine) {
  XSession& x = stage.x;
  int rowY = 0;
  const int contactId = openFirstContact(&rowY);
  ASSERT_GE(contactId, 9000) << evidence("contact_lines_not_opened");
  const QString number = QStringLiteral("+1512555%1").arg(1000 + contactId - 9000);
  QList<QRect> cards = loadedCards();
  ASSERT_EQ(cards.size(), 4) << evidence("contact_lines_sidebar");
  picture("page");
  {
    SCOPED_TRACE("a call placed from the page");
    const auto call = x.findColour(cards[0], kAccent);
    ASSERT_TRUE(call.has_value());
    const int known = static_cast<int>(stage.pbx->calls().size());
    x.clickAt(*call);
    const QString placed = stage.waitPbxCall(known);
    ASSERT_FALSE(placed.isEmpty()) << evidence("contact_call_not_placed");
    ASSERT_TRUE(stage.pbx->waitCallState(placed, "confirmed", kPatienceMs)) << evidence("contact_call_not_answered");
    // The backend writes the call's record as the call ends, and pushes nothing to the program.
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    stage.backend.control("POST", QStringLiteral("/messaging/calls"),
                          {{"organization_id", 7},
                           {"cdrs", Json::array({Json{{"id", 880077}, {"user_id", 101}, {"phone_number", number.toStdString()},
                                                      {"direction", "outbound"}, {"status", "answered"}, {"call_duration", 42},
                                                      {"created_at", now.toStdString()}}})}});
    const size_t ended = recorded();
    stage.pbx->hangup(placed);
    // Fetched at the end and again 2, 5 and 10 seconds later.
    EXPECT_TRUE(eventually([&] { return cdrRequestsFrom(ended) >= 4; })) << evidence("contact_call_no_refresh");
    // The call screen gives way to the page again; the identity card's call button is back.
    ASSERT_TRUE(eventually([&] {
      stage.screenAtRest();
      return x.findColour(cards[0], kAccent).has_value();
    })) << evidence("contact_call_screen_stays");
    picture("after_call");
  }
  {
    SCOPED_TRACE("an edit from the page");
    const size_t before = recorded();
    // The sheet's Save: the accent button that is not the identity card's call button.
    const auto saveButton = [&]() -> std::optional<QRect> {
      for (const QRect& block : x.findColourBlocks(window(), kAccent, 0, 30))
        if (block.height() >= 36 && block.height() <= 60 && block.width() >= 80 && !cards[0].intersects(block))
          return block;
      return std::nullopt;
    };
    std::optional<QRect> save;
    for (int attempt = 0; attempt < 5 && !save; ++attempt) {
      stage.clickInWindow(-28, 30);  // the wide header's edit button, at its right end
      eventually([&] {
        stage.screenAtRest();
        return (save = saveButton()).has_value();
      });
    }
    picture("edit_sheet");
    ASSERT_TRUE(save) << evidence("contact_no_edit_sheet");
    x.clickAt(save->center());
    const auto put = [&] {
      const Json all = stage.backend.requests();
      for (size_t i = before; i < all.size(); ++i)
        if (all[i].value("method", "") == "PUT") return all[i];
      return Json();
    };
    ASSERT_TRUE(eventually([&] { return !put().is_null(); })) << evidence("contact_edit_not_sent");
    const Json body = put().value("json", Json::object());
    EXPECT_EQ(body.value("did_id", 0), 41) << body.dump();
    EXPECT_EQ(body.value("user_id", 0), 101) << body.dump();
    stage.screenAtRest();
    picture("edited");
  }
}

}  // namespace

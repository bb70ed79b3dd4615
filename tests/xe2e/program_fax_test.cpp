// The real program on a virtual display sends a fax as a user does: the fax page from the drawer, "New fax",
// a typed number, two documents picked in the file dialog, "Send fax". The upload's progress shows under the
// files, the new conversation's thread opens, and a status the backend's socket reports for that fax changes
// its row in the fax list. Judged from the backend double's record and from the screen.
#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <optional>
#include <QImage>

#include "signed_in_program.h"

using namespace tolvane::test;
using tolvane::Json;

namespace {

// The pages' and sheets' background.
constexpr QRgb kPage = 0x112336;

class FaxUnderX : public SignedInProgram {
 protected:
  FaxUnderX() : SignedInProgram("fax_") {}
  // Avery's organisation gets two fax lines and Avery the fax rights; the sent fax's fate is left to the test.
  void seed() override {
    stage.backend.control("POST", QStringLiteral("/fax/demo"), {{"org", 7}, {"user_id", 101}, {"deliver", false}});
  }
  // The shell's bottom bar, by the pill under its open tab (the accent at 22 % over the bar).
  bool bottomBarShown() {
    const QRect w = window();
    return !stage.x.findColourBlocks(QRect(w.left(), w.bottom() - 75, w.width(), 75), 0x41303B, 6, 30).isEmpty();
  }
  // A picture of a document in the folder of this run.
  QString document(const char* name, QRgb colour) {
    QImage page(850, 1100, QImage::Format_RGB32);
    page.fill(colour);
    const QString path = testRoot() + QStringLiteral("/fax_documents/") + QString::fromLatin1(name);
    QDir().mkpath(testRoot() + QStringLiteral("/fax_documents"));
    return page.save(path) ? path : QString();
  }
};

TEST_F(FaxUnderX, ATwoDocumentFaxToATypedNumberShowsItsProgressOpensItsThreadAndFollowsTheSocket) {
  const QString first = document("lease.png", 0xFFFFFF);
  const QString second = document("annex.png", 0xEEEEEE);
  ASSERT_FALSE(first.isEmpty() || second.isEmpty());
  const QString faxes = QStringLiteral("/api/organization/7/fax");

  {
    SCOPED_TRACE("the fax page from the drawer");
    const size_t listed = sent("GET", faxes).size();
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
      if (!stage.openDrawer()) continue;
      stage.clickInWindow(165, 227);  // the drawer's "Fax", under "Home"
      // The fax list is asked for by other screens too (the recent activity lists faxes): the page is up once
      // it has been asked for and the shell's bottom bar, which the drawer's pages cover, is gone.
      shown = waitUntil([&] { return sent("GET", faxes).size() > listed && !bottomBarShown(); }, 8000);
    }
    ASSERT_TRUE(shown) << evidence("fax_no_page");
    stage.screenAtRest();
  }
  QRect sheet;
  {
    SCOPED_TRACE("New fax: a typed number and two documents");
    // The sending line, with the send held back a while so that its progress can be seen.
    stage.backend.script({{"path", "/api/organization/7/fax/*"}, {"method", "POST"}, {"through", true}, {"delay_ms", 8000}});
    stage.x.moveTo(at(400, -20));
    stage.clickInWindow(-49, -47);  // the round "New fax" button in the bottom right corner
    // The sheet: the one undimmed stretch of the page's colour, its heading, phone field and "Attach files"
    // at fixed places under its top edge.
    // It grows once its contacts have loaded: it is placed when it stays put.
    ASSERT_TRUE(eventually([&] {
      stage.screenAtRest();
      const QRect seen = stage.x.findColourBlocks(window(), kPage, 0, 200).value(0);
      const bool still = !seen.isEmpty() && seen == sheet;
      sheet = seen;
      return still;
    })) << evidence("fax_no_sheet");
    stage.x.clickAt({sheet.center().x(), sheet.top() + 91});
    stage.x.xdotool({"type", "--delay", "30", "5125550166"});
    stage.screenAtRest();
    sheet = stage.x.findColourBlocks(window(), kPage, 0, 200).value(0);
    stage.x.clickAt({sheet.center().x(), sheet.top() + 180});
    // The file dialog: its name field takes both documents. A slow build (the sanitizer's) takes seconds to
    // open it, without a frame drawn meanwhile, so the screen at rest does not tell that it is up: its window
    // does (found by the start of its title: xdotool's patterns match no letter outside ASCII, such as the
    // dash after it).
    QString dialog;
    ASSERT_TRUE(waitUntil([&] { return !(dialog = stage.x.xdotool({"search", "--onlyvisible", "--name", "^Attach files"}).trimmed()).isEmpty(); }, kPatienceMs))
        << evidence("fax_no_file_dialog");
    stage.x.xdotool({"windowactivate", "--sync", dialog});
    // Keys typed before the dialog has drawn itself once are lost under the sanitizer's load.
    ASSERT_TRUE(eventually([&] {
      const QImage drawn = stage.x.grab(dialog);
      for (int y = 0; y < drawn.height(); y += 8)
        for (int x = 0; x < drawn.width(); x += 8)
          if ((drawn.pixel(x, y) & 0xFFFFFF) != 0) return true;
      return false;
    })) << evidence("fax_file_dialog_not_drawn");
    // Both documents at once, quoted with their whole paths. (A folder typed first, then Return, then the
    // names: once the name field's completer has listed the folder, its list takes that Return, and the names
    // land after the folder in the field.)
    const QString folder = testRoot() + QStringLiteral("/fax_documents/");
    stage.x.xdotool({"type", "--delay", "20", QStringLiteral("\"%1lease.png\" \"%1annex.png\"").arg(folder)});
    stage.x.xdotool({"key", "Return"});
  }
  QRect sendButton;
  {
    SCOPED_TRACE("Send fax: its progress, then its thread");
    // "Send fax" turns solid once it can send.
    const auto solidButton = [&] {
      const QRect area(sheet.left(), window().top(), sheet.width(), window().height());
      for (const QRect& block : stage.x.findColourBlocks(area, kAccent, 0, 20))
        if (block.height() >= 40 && block.height() <= 60 && stage.x.findColour(QRect(QPoint(block.left() + 12, block.center().y()), QSize(1, 1)), kAccent))
          return block;
      return QRect();
    };
    ASSERT_TRUE(eventually([&] { return !(sendButton = solidButton()).isEmpty(); })) << evidence("fax_cannot_send");
    const size_t threadLoads = sent("GET", faxes + QStringLiteral("/5001")).size();
    stage.x.clickAt(sendButton.center());
    // The progress bar: a thin accent line under the documents, above the button.
    const QRect sheetArea(sheet.left(), window().top(), sheet.width(), window().height());
    const auto progressBar = [&] {
      for (const QRect& block : stage.x.findColourBlocks(sheetArea, kAccent, 0, 2))
        if (block.height() <= 6 && block.width() >= 100) return true;
      return false;
    };
    EXPECT_TRUE(eventually(progressBar)) << evidence("fax_no_progress");

    const auto started = sent("POST", faxes);
    ASSERT_EQ(started.size(), 1u) << evidence("fax_not_started");
    EXPECT_EQ(started[0]["json"].value("to", ""), "+15125550166");
    EXPECT_EQ(started[0]["json"].value("did_id", 0), 9101);
    // Its parts are on record once the double has read the body.
    ASSERT_TRUE(eventually([&] {
      const auto uploads = sent("POST", faxes + QStringLiteral("/5001/send"));
      return uploads.size() == 1 && uploads[0].contains("parts");
    })) << evidence("fax_not_sent");
    QStringList names;
    const Json upload = sent("POST", faxes + QStringLiteral("/5001/send"))[0];
    for (const Json& part : upload["parts"])
      names << QString::fromStdString(part.value("name", "") + ":" + part.value("filename", ""));
    EXPECT_EQ(names, (QStringList{"files:lease.png", "files:annex.png"}));
    // The sheet closes and the new conversation's thread loads it.
    EXPECT_TRUE(eventually([&] { return sent("GET", faxes + QStringLiteral("/5001")).size() > threadLoads; }))
        << evidence("fax_no_thread");
    EXPECT_TRUE(eventually([&] { return solidButton().isEmpty(); })) << evidence("fax_sheet_stays");
    stage.screenAtRest();
  }
  {
    SCOPED_TRACE("the socket's status changes the row in the fax list");
    stage.clickInWindow(22, 27);  // the thread's back arrow: back to the list
    stage.screenAtRest();
    stage.x.moveTo(at(400, -20));
    stage.screenAtRest();
    // The new conversation is the list's first row.
    const QRect row(at(16, 134), QSize(window().width() - 32, 70));
    const QImage before = stage.x.grab().copy(row);
    stage.backend.socketEmit(101, QStringLiteral("fax.status_updated"),
                             {{"chat_id", 5001},
                              {"message", {{"id", 700001}, {"chat_id", 5001}, {"direction", "outgoing"}, {"status", "failed"},
                                           {"metadata", {{"fax", {{"error", "Busy"}}}}}}}});
    EXPECT_TRUE(eventually([&] { return stage.x.grab().copy(row) != before; })) << evidence("fax_row_unchanged");
    stage.screenAtRest();
  }
}

// The demo's faxes and one more conversation on the line that may not send, newest of all.
class FaxScreensUnderX : public FaxUnderX {
 protected:
  void seed() override {
    stage.backend.control("POST", QStringLiteral("/fax/demo"), {{"org", 7}, {"user_id", 101}, {"deliver", false}});
    const Json failed = {{"id", 60040}, {"chat_id", 6004}, {"direction", "outgoing"}, {"status", "failed"},
                         {"created_at", "2025-03-04T10:00:00Z"},
                         {"metadata", {{"fax", {{"stage", "completed"}, {"error", "No answer"}, {"pages", 1},
                                                {"tiff", {{"key", "fax/7/60040.tif"}, {"pages", 1}}}}}}}};
    stage.backend.control("POST", QStringLiteral("/fax/conversation"),
                          {{"org", 7},
                           {"chat", {{"id", 6004}, {"did_id", 9102}, {"did", {{"id", 9102}, {"number", "+15125550902"}}},
                                     {"remote_number", "+15125550144"}, {"name", "Bay Freight"},
                                     {"last_message_at", "2025-03-04T10:00:00Z"}, {"last_message", failed},
                                     {"chat_messages", Json::array({failed})}}}});
  }
  bool openFaxPage() {
    const QString faxes = QStringLiteral("/api/organization/7/fax");
    const size_t listed = sent("GET", faxes).size();
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (!stage.openDrawer()) continue;
      stage.clickInWindow(165, 227);
      if (waitUntil([&] { return sent("GET", faxes).size() > listed && !bottomBarShown(); }, 8000)) return true;
    }
    return false;
  }
};

// The fax screens as the user meets them: the line sheet with its "Select Line" button whole and clear of the
// round "New fax" button; a thread on a line that may not send, with the notice in place of the composer
// and no Retry; a fax's preview.
TEST_F(FaxScreensUnderX, TheLineSheetABlockedThreadAndThePreview) {
  XSession& x = stage.x;
  ASSERT_TRUE(openFaxPage()) << evidence("fax_shots_no_page");
  stage.screenAtRest();
  picture("list");
  {
    SCOPED_TRACE("the line sheet");
    stage.clickInWindow(200, 100);  // the line field under the app bar
    stage.screenAtRest();
    picture("line_sheet");
    x.xdotool({"key", "Escape"});
    stage.screenAtRest();
    stage.clickInWindow(600, 20);  // the barrier over the app bar, should the sheet still stand
    stage.screenAtRest();
  }
  {
    SCOPED_TRACE("the thread on the blocked line");
    const QString detail = QStringLiteral("/api/organization/7/fax/6004");
    for (int y = 150; y <= 260 && sent("GET", detail).empty(); y += 22) {
      stage.clickInWindow(300, y);
      waitUntil([&] { return !sent("GET", detail).empty(); }, 3000);
    }
    ASSERT_FALSE(sent("GET", detail).empty()) << evidence("fax_shots_no_thread");
    stage.screenAtRest();
    picture("blocked_thread");
    stage.clickInWindow(28, 30);  // back
    stage.screenAtRest();
  }
  {
    SCOPED_TRACE("a received fax's preview");
    // Harbor Legal's row, the second: a tap that opened another thread goes back first.
    const QString detail = QStringLiteral("/api/organization/7/fax/6001");
    for (const int y : {226, 216, 236, 206, 246}) {
      if (!sent("GET", detail).empty()) break;
      const size_t before = stage.backend.requests().size();
      stage.clickInWindow(300, y);
      if (waitUntil([&] { return !sent("GET", detail).empty(); }, 3000)) break;
      if (stage.backend.requests().size() > before) {
        stage.clickInWindow(28, 30);
        stage.screenAtRest();
      }
    }
    ASSERT_FALSE(sent("GET", detail).empty()) << evidence("fax_shots_no_received_thread");
    // The newest fax's thumbnail: the white page at the bottom of the thread.
    std::optional<QRect> thumbnail;
    ASSERT_TRUE(eventually([&] {
      stage.screenAtRest();
      const QList<QRect> pages = x.findColourBlocks(window(), 0xFFFFFF, 0, 60);
      if (pages.isEmpty()) return false;
      thumbnail = *std::max_element(pages.begin(), pages.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
      return true;
    })) << evidence("fax_shots_no_thumbnail");
    picture("received_thread");
    const QString file = QStringLiteral("/api/organization/7/fax/6001/messages/60010/file");
    x.clickAt(thumbnail->center());
    stage.screenAtRest();
    waitUntil([&] { return !sent("GET", file).empty(); }, 5000);
    stage.screenAtRest();
    picture("preview");
  }
}

}  // namespace

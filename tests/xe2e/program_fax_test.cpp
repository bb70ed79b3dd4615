// The real program on a virtual display sends a fax as a user does: the fax page from the drawer, "New fax",
// a typed number, two documents picked in the file dialog, "Send fax". The upload's progress shows under the
// files, the new conversation's thread opens, and a status the backend's socket reports for that fax changes
// its row in the fax list. Judged from the backend double's record and from the screen.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QRegularExpression>

#include "program_stage.h"
#include "support/test_environment.h"

using namespace tolvane::test;
using tolvane::Json;

namespace {

constexpr int kPatienceMs = 60000;
// The accent of the primary buttons and of the upload's progress bar.
constexpr QRgb kAccent = 0xD74127;
// The pages' and sheets' background.
constexpr QRgb kPage = 0x112336;

class FaxUnderX : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString failure = stage.start();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString() << "\n" << evidence("fax_start");
    // Avery's organisation gets two fax lines and Avery the fax rights; the sent fax's fate is left to the test.
    stage.backend.control("POST", QStringLiteral("/fax/demo"), {{"org", 7}, {"user_id", 101}, {"deliver", false}});
    ASSERT_TRUE(stage.signIn()) << evidence("fax_sign_in");
  }

  static bool eventually(const std::function<bool()>& done) { return waitUntil(done, kPatienceMs); }
  std::string evidence(const char* name) { return stage.evidence(QString::fromLatin1(name)).toStdString(); }
  // The main window's drawing area on the screen, as the X server places it (below the title bar).
  QRect window() {
    const QString info = stage.x.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), stage.mainWindow()});
    const auto value = [&](const char* label) {
      const auto m = QRegularExpression(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
      return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    return {value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")};
  }
  // A point of the main window, from its top left corner (negative: from its right or bottom edge).
  QPoint inWindow(int x, int y) {
    const QRect w = window();
    return {x >= 0 ? w.left() + x : w.right() + x, y >= 0 ? w.top() + y : w.bottom() + y};
  }
  void clickInWindow(int x, int y) {
    stage.x.xdotool({"windowactivate", "--sync", stage.mainWindow()});
    stage.x.clickAt(inWindow(x, y));
  }
  // Waits until the screen stops changing: a slide or a sheet has come to rest.
  bool screenAtRest() {
    QImage last = stage.x.grab();
    return waitUntil([&] {
      QImage now = stage.x.grab();
      const bool same = !now.isNull() && now == last;
      last = std::move(now);
      return same;
    }, 4000);
  }
  // The recorded requests of `method` to `path`.
  Json requests(const char* method, const QString& path) {
    Json out = Json::array();
    for (const Json& r : stage.backend.requestsTo(path))
      if (r.value("method", "") == method) out.push_back(r);
    return out;
  }
  // A picture of a document in the folder of this run.
  QString document(const char* name, QRgb colour) {
    QImage page(850, 1100, QImage::Format_RGB32);
    page.fill(colour);
    const QString path = testRoot() + QStringLiteral("/fax_documents/") + QString::fromLatin1(name);
    QDir().mkpath(testRoot() + QStringLiteral("/fax_documents"));
    return page.save(path) ? path : QString();
  }

  ProgramStage stage;
};

TEST_F(FaxUnderX, ATwoDocumentFaxToATypedNumberShowsItsProgressOpensItsThreadAndFollowsTheSocket) {
  const QString first = document("lease.png", 0xFFFFFF);
  const QString second = document("annex.png", 0xEEEEEE);
  ASSERT_FALSE(first.isEmpty() || second.isEmpty());
  const QString faxes = QStringLiteral("/api/organization/7/fax");

  {
    SCOPED_TRACE("the fax page from the drawer");
    const size_t listed = requests("GET", faxes).size();
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
      screenAtRest();
      clickInWindow(26, 28);
      screenAtRest();
      clickInWindow(165, 227);  // the drawer's "Fax", under "Home"
      shown = waitUntil([&] { return requests("GET", faxes).size() > listed; }, 8000);
    }
    ASSERT_TRUE(shown) << evidence("fax_no_page");
    screenAtRest();
  }
  QRect sheet;
  {
    SCOPED_TRACE("New fax: a typed number and two documents");
    // The sending line, with the send held back a while so that its progress can be seen.
    stage.backend.script({{"path", "/api/organization/7/fax/*"}, {"method", "POST"}, {"through", true}, {"delay_ms", 8000}});
    stage.x.moveTo(inWindow(400, -20));
    clickInWindow(-49, -47);  // the round "New fax" button in the bottom right corner
    // The sheet: the one undimmed stretch of the page's colour, its heading, phone field and "Attach files"
    // at fixed places under its top edge.
    // It grows once its contacts have loaded: it is placed when it stays put.
    ASSERT_TRUE(eventually([&] {
      screenAtRest();
      const QRect seen = stage.x.findColourBlocks(window(), kPage, 0, 200).value(0);
      const bool still = !seen.isEmpty() && seen == sheet;
      sheet = seen;
      return still;
    })) << evidence("fax_no_sheet");
    stage.x.clickAt({sheet.center().x(), sheet.top() + 91});
    stage.x.xdotool({"type", "--delay", "30", "5125550166"});
    screenAtRest();
    sheet = stage.x.findColourBlocks(window(), kPage, 0, 200).value(0);
    stage.x.clickAt({sheet.center().x(), sheet.top() + 180});
    // The file dialog: its name field takes the folder, then both documents.
    screenAtRest();
    stage.x.xdotool({"type", "--delay", "20", testRoot() + QStringLiteral("/fax_documents/")});
    stage.x.xdotool({"key", "Return"});
    screenAtRest();
    stage.x.xdotool({"type", "--delay", "20", QStringLiteral("\"lease.png\" \"annex.png\"")});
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
    const size_t threadLoads = requests("GET", faxes + QStringLiteral("/5001")).size();
    stage.x.clickAt(sendButton.center());
    // The progress bar: a thin accent line under the documents, above the button.
    const QRect sheetArea(sheet.left(), window().top(), sheet.width(), window().height());
    const auto progressBar = [&] {
      for (const QRect& block : stage.x.findColourBlocks(sheetArea, kAccent, 0, 2))
        if (block.height() <= 6 && block.width() >= 100) return true;
      return false;
    };
    EXPECT_TRUE(eventually(progressBar)) << evidence("fax_no_progress");

    const Json started = requests("POST", faxes);
    ASSERT_EQ(started.size(), 1u) << evidence("fax_not_started");
    EXPECT_EQ(started[0]["json"].value("to", ""), "+15125550166");
    EXPECT_EQ(started[0]["json"].value("did_id", 0), 9101);
    // Its parts are on record once the double has read the body.
    ASSERT_TRUE(eventually([&] {
      const Json uploads = requests("POST", faxes + QStringLiteral("/5001/send"));
      return uploads.size() == 1 && uploads[0].contains("parts");
    })) << evidence("fax_not_sent");
    QStringList names;
    const Json upload = requests("POST", faxes + QStringLiteral("/5001/send"))[0];
    for (const Json& part : upload["parts"])
      names << QString::fromStdString(part.value("name", "") + ":" + part.value("filename", ""));
    EXPECT_EQ(names, (QStringList{"files:lease.png", "files:annex.png"}));
    // The sheet closes and the new conversation's thread loads it.
    EXPECT_TRUE(eventually([&] { return requests("GET", faxes + QStringLiteral("/5001")).size() > threadLoads; }))
        << evidence("fax_no_thread");
    EXPECT_TRUE(eventually([&] { return solidButton().isEmpty(); })) << evidence("fax_sheet_stays");
    screenAtRest();
  }
  {
    SCOPED_TRACE("the socket's status changes the row in the fax list");
    clickInWindow(22, 27);  // the thread's back arrow: back to the list
    screenAtRest();
    stage.x.moveTo(inWindow(400, -20));
    screenAtRest();
    // The new conversation is the list's first row.
    const QRect row(inWindow(16, 134), QSize(window().width() - 32, 70));
    const QImage before = stage.x.grab().copy(row);
    stage.backend.socketEmit(101, QStringLiteral("fax.status_updated"),
                             {{"chat_id", 5001},
                              {"message", {{"id", 700001}, {"chat_id", 5001}, {"direction", "outgoing"}, {"status", "failed"},
                                           {"metadata", {{"fax", {{"error", "Busy"}}}}}}}});
    EXPECT_TRUE(eventually([&] { return stage.x.grab().copy(row) != before; })) << evidence("fax_row_unchanged");
    screenAtRest();
  }
}

}  // namespace

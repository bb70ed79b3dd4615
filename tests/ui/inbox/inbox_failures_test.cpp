// Both inbox lists when the backend fails them: a first page that fails says why, with its Refresh, instead
// of looking like an empty list; a refresh that fails keeps the rows shown and says why under them.
#include "ui/inbox/inbox_fixture.h"

#include "presentation/screens/inbox/inbox_screen.h"

#include <QLabel>
#include <QPushButton>

namespace tolvane::test {
namespace {

// Names a section together with the path whose GET is scripted to fail for it. Both tests loop
// over kLists, so each expectation has to hold for chats and messages alike.
struct FailedList {
  InboxSection section;
  const char* path;
};

const QList<FailedList> kLists{{InboxSection::chats, "/api/organization/7/team-chat"},
                               {InboxSection::messages, "/api/organization/7/sms"}};

const char* nameOf(InboxSection section) { return section == InboxSection::chats ? "chats" : "messages"; }

class InboxFailuresTest : public InboxFixture {
 protected:
  // A failed ASSERT leaves a test before its own close(), so the screen may still exist here.
  // After a full run this second close() finds null pointers and does no harm.
  void TearDown() override {
    close();
    InboxFixture::TearDown();
  }
  void show(InboxSection section) {
    startInbox();
    screen = new InboxScreen(*inbox, section, {});
    screen->resize(480, 720);
    screen->show();
  }
  // Order matters: pending replies are waited for while their receivers still exist, then the
  // screen goes before the inbox it was built on. The wait's result is not checked, so cleanup
  // goes on either way.
  void close() {
    waitUntil([] { return ApiDatasource::instance().requestsInFlight() == 0; });
    delete screen;
    screen = nullptr;
    inbox.reset();
  }
  int rowCount() const {
    return int(screen->section() == InboxSection::chats ? screen->chatRows().size() : screen->rows().size());
  }
  bool idle() const {
    return screen->section() == InboxSection::chats ? !inbox->chats().isLoading() : !inbox->isLoadingPage();
  }
  QCoro::Task<> refresh() {
    return screen->section() == InboxSection::chats ? inbox->chats().refresh() : inbox->refreshConversations();
  }
  // What the failure panel says, empty while none is shown.
  QString failureText() const {
    QWidget* panel = screen->failureState();
    // Visibility is asked relative to the screen, so a panel that exists but is hidden counts as
    // no failure.
    if (!panel || !panel->isVisibleTo(screen)) return QString();
    auto* line = panel->findChild<QLabel*>(QStringLiteral("EmptySubtitle"));
    // A visible panel without its label gives a non-empty text, so the wait ends and the
    // comparison fails with a readable value.
    return line ? line->text() : QStringLiteral("(no text)");
  }
  bool showsEmptyList() const {
    for (QWidget* panel : screen->findChildren<QWidget*>())
      if ((panel->objectName() == QLatin1String("inboxEmpty") || panel->objectName() == QLatin1String("inboxChatsEmpty")) &&
          panel->isVisibleTo(screen))
        return true;
    return false;
  }
  InboxScreen* screen = nullptr;
};

TEST_F(InboxFailuresTest, AFailedFirstPageSaysWhyAndLoadsOnItsRefresh) {
  struct Reply {
    Json spec;
    QString shown;
  };
  // A JSON message is shown word for word; an empty body or an HTML page gives the general text
  // instead.
  const QList<Reply> replies{
      {{{"status", 500}, {"json", {{"success", false}, {"message", "Database unavailable"}}}}, "Database unavailable"},
      {{{"status", 500}, {"text", ""}}, "Something went wrong. Please try again later."},
      {{{"status", 503}, {"html", "<html><body>Maintenance</body></html>"}}, "Something went wrong. Please try again later."}};
  for (const FailedList& list : kLists) {
    for (const Reply& reply : replies) {
      SCOPED_TRACE(std::string(nameOf(list.section)) + " " + reply.spec.dump());
      Json spec = reply.spec;
      spec["path"] = list.path;
      spec["method"] = "GET";
      // Scripted before show(), because opening the screen already asks for the first page. The
      // later Refresh relies on this reply being used up by then.
      backend.script(spec);
      show(list.section);
      ASSERT_TRUE(waitUntil([&] { return !failureText().isEmpty(); }, 10'000)) << "no failure shown";
      settleEvents();
      EXPECT_EQ(failureText(), reply.shown);
      EXPECT_FALSE(showsEmptyList());
      EXPECT_EQ(rowCount(), 0);
      EXPECT_FALSE(screen->showsPlaceholder());

      // The panel's Refresh asks again; the list the backend then gives replaces the panel.
      auto* again = screen->failureState()->findChild<QPushButton*>(QStringLiteral("EmptyRefresh"));
      ASSERT_TRUE(again);
      again->click();
      // Two rows in either section: chat 9 and conversation 43 have nothing written and are not
      // listed.
      ASSERT_TRUE(waitUntil([&] { return rowCount() == 2 && idle(); }, 10'000));
      settleEvents();
      EXPECT_EQ(screen->failureState(), nullptr);
      EXPECT_TRUE(screen->rowsFailure().isEmpty());
      // The next round needs a new inbox; one that already held a list would not be loading its
      // first page.
      close();
    }
  }
}

TEST_F(InboxFailuresTest, AFailedRefreshKeepsTheRowsAndSaysWhy) {
  for (const FailedList& list : kLists) {
    SCOPED_TRACE(nameOf(list.section));
    show(list.section);
    ASSERT_TRUE(waitUntil([&] { return rowCount() == 2 && idle(); }, 10'000));
    // Message rows are kept as pointers, to show later that the same widgets survived. For chats
    // the list stays empty and only the count is compared.
    const QList<QWidget*> before = list.section == InboxSection::chats ? QList<QWidget*>() : screen->rows();
    backend.script(Json{{"path", list.path}, {"method", "GET"}, {"status", 500},
                        {"json", {{"success", false}, {"message", "Database unavailable"}}}});
    auto failing = refresh();
    // The row count was 2 before the refresh too, so the wait has to be for the failure text.
    ASSERT_TRUE(waitUntil([&] { return !screen->rowsFailure().isEmpty() && idle(); }, 10'000));
    settleEvents();
    EXPECT_EQ(screen->rowsFailure(), "Database unavailable");
    EXPECT_EQ(rowCount(), 2);
    if (!before.isEmpty()) {
      EXPECT_EQ(screen->rows(), before);
    }
    EXPECT_EQ(screen->failureState(), nullptr);
    EXPECT_FALSE(showsEmptyList());

    auto again = refresh();
    ASSERT_TRUE(waitUntil([&] { return screen->rowsFailure().isEmpty() && idle(); }, 10'000));
    EXPECT_EQ(rowCount(), 2);
    close();
  }
}

}  // namespace
}  // namespace tolvane::test

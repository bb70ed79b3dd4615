// Through the whole program against the backend double: texts far longer than any list can show, from any
// sender, cost the lists only what they show; a list reply of megabytes is read while the window goes on
// answering, and all of it is kept.
#include "ui/end_to_end_fixture.h"

#include <QTimer>

#include "core/registry.h"
#include "data_sources/json_in_steps.h"
#include "presentation/screens/nav/nav_controller.h"
#include "presentation/screens/nav/nav_tabs.h"
#include "presentation/widgets/elided_label.h"
#include "services/contacts/contacts_service.h"
#include "services/socket_manager.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

// `size` characters of words, beginning with `head`.
QString longText(const QString& head, qsizetype size) {
  QString text = head;
  text.reserve(size);
  const QString words = QStringLiteral(" lorem ipsum dolor sit amet");
  while (text.size() < size) text += words;
  text.truncate(size);
  return text;
}

// Whether a label of the window's lists (toasts aside) shows a text beginning with `head`.
bool showsTextStartingWith(QWidget* window, const QString& head) {
  for (const ElidedLabel* label : window->findChildren<ElidedLabel*>()) {
    if (!label->isVisible() || !label->text().startsWith(head)) continue;
    bool inToast = false;
    for (const QWidget* w = label; w && !inToast; w = w->parentWidget())
      inToast = w->objectName() == QLatin1String("ToastCard");
    if (!inToast) return true;
  }
  return false;
}

// What the window's labels show, their first words each.
QStringList shownTexts(QWidget* window) {
  QStringList texts;
  for (const ElidedLabel* label : window->findChildren<ElidedLabel*>())
    if (label->isVisible()) texts << label->text().left(30);
  return texts;
}

// Delivers what is posted until a timer posted now has run: the loop's turns it took.
int turnsUntilTheLoopAnswers() {
  bool answered = false;
  QTimer::singleShot(0, [&] { answered = true; });
  int turns = 0;
  while (!answered && turns < 50) {
    QCoreApplication::processEvents();
    ++turns;
  }
  return turns;
}

}  // namespace

TEST_F(EndToEnd, AMegabyteTextAndALongChatMessageCostTheListsOnlyWhatTheyShow) {
  toSignIn();
  signIn("avery@example.test", "correct horse");
  ASSERT_TRUE(reach("/nav"));
  letRequestsEnd();
  ASSERT_TRUE(eventually([] { return SocketManager::instance().isAuthenticated(kAvery); }));

  const QString smsHead = QStringLiteral("Quarterly figures attached");
  const QString chatHead = QStringLiteral("Release notes follow");
  // A megabyte, as far as the double takes in one request (1 MiB with the request around it).
  const QString sms = longText(smsHead, 1000 * 1000);
  const QString chat = longText(chatHead, 100 * 1000);
  const qint64 before = ElidedLabel::laidOutCharacters();
  backend.control("POST", "/messaging/incoming",
                  {{"user_id", kAvery}, {"event", "sms.incoming"}, {"chat_id", 42}, {"message", {{"body", sms.toStdString()}}}});
  backend.control("POST", "/messaging/incoming",
                  {{"user_id", kAvery}, {"event", "team-chat.incoming"}, {"chat_id", 7}, {"message", {{"body", chat.toStdString()}}}});

  // The home activity shows both; then the Text and Chats tabs, each drawn.
  ASSERT_TRUE(eventually([&] { return showsTextStartingWith(window.get(), smsHead) && showsTextStartingWith(window.get(), chatHead); }))
      << shownTexts(window.get()).join(" | ").toStdString();
  window->grab();
  EXPECT_LE(turnsUntilTheLoopAnswers(), 2);
  auto* shell = Registry::instance().find<NavController>();
  ASSERT_TRUE(shell);
  runToEnd(shell->openTab(tabs::messages));
  ASSERT_TRUE(eventually([&] { return showsTextStartingWith(window.get(), smsHead); }));
  window->grab();
  EXPECT_LE(turnsUntilTheLoopAnswers(), 2);
  runToEnd(shell->openTab(tabs::chats));
  ASSERT_TRUE(eventually([&] { return showsTextStartingWith(window.get(), chatHead); }));
  window->grab();
  EXPECT_LE(turnsUntilTheLoopAnswers(), 2);
  letRequestsEnd();
  shoot("long_texts");

  // Every label's layout and measuring, over the three tabs and all their size queries, cost less than laying
  // the text out once would.
  const qint64 cost = ElidedLabel::laidOutCharacters() - before;
  EXPECT_LT(cost, sms.size()) << cost;
}

// The organisation's directory in one page of 33,000 contacts, about 6 MB: read a step at a time, the loop's
// timers running between the steps, and the directory holds the whole page.
TEST_F(EndToEnd, ADirectoryOfSixMegabytesIsReadWhileTheWindowAnswers) {
  constexpr int kContacts = 33000;
  backend.control("POST", "/accounts/permissions", {{"user_id", kAvery}, {"permissions", {"contact.read"}}});
  backend.control("POST", "/messaging/contacts", {{"org", 7}, {"demo", kContacts}, {"per_page", kContacts}});
  toSignIn();
  int ticks = 0;
  QTimer ticker;
  ticker.setInterval(0);
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start();
  const qint64 stepsBefore = jsonStepsTaken();
  signIn("avery@example.test", "correct horse");
  ASSERT_TRUE(reach("/nav"));
  // The directory keeps one contact per number, and every 25th made-up contact repeats an earlier number.
  const auto holds = [](qint64 id) {
    const auto& directory = ContactsService::instance().directory();
    return std::any_of(directory.begin(), directory.end(), [id](const ContactModel& c) { return c.id == id; });
  };
  ASSERT_TRUE(eventually([&] { return holds(9000 + kContacts - 1); })) << ContactsService::instance().directory().size();
  EXPECT_TRUE(holds(9000));
  EXPECT_GE(ContactsService::instance().directory().size(), kContacts - kContacts / 25);
  const qint64 steps = jsonStepsTaken() - stepsBefore;
  // About 6 MB in steps of a quarter of one, and the loop turned between them.
  EXPECT_GE(steps, 20);
  EXPECT_GE(ticks, steps);
  letRequestsEnd();
  EXPECT_LE(turnsUntilTheLoopAnswers(), 2);
}

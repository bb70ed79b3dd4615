// The profile page against the backend double: the agent-state picker and the deletion of the user's own
// account through both confirmations.
#include "core/locales/translate.h"
#include "presentation/screens/profile/profile_controller.h"
#include "presentation/screens/profile/profile_screen.h"
#include "presentation/screens/profile/profile_sheets.h"
#include "presentation/navigation/motion.h"
#include "presentation/widgets/image_widget.h"
#include "profile_fixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace tolvane {
namespace {

using test::awaitSync;
using test::waitUntil;

// Searches all top-level windows, since a dialog need not lie inside the fixture's window. Hidden
// matches are passed over, so a null result means "not on screen", and tests can wait for a sheet
// to appear as well as to go.
template <typename T>
T* visibleChild(const QString& name) {
  for (QWidget* top : QApplication::topLevelWidgets())
    for (T* w : top->findChildren<T*>(name))
      if (w->isVisible()) return w;
  return nullptr;
}

class ProfilePage : public test::ProfileFixture {
 protected:
  // The screen refers to the controller and is a child of the root view. It therefore goes before
  // the controller, and both go before the base class deletes the root view, which would otherwise
  // take the screen with it and leave this pointer dangling.
  void TearDown() override {
    delete screen;
    delete controller;
    ProfileFixture::TearDown();
  }
  // Call this after signing in and before show(), which dereferences the controller. Clearing the
  // requests leaves out those of the sign-in, so tests count only what the page sends.
  ProfileController& open() {
    controller = new ProfileController(*auth, AccountSessionService::instance(), registration);
    // Leaving the page only records the route's path, so tests can check where the user would end
    // up without a navigator.
    controller->leaveTo = [this](Routes route) { left << routePath(route); };
    backend.clearRequests();
    return *controller;
  }
  ProfileScreen& show() {
    screen = new ProfileScreen(*controller, root);
    screen->resize(800, 700);
    screen->show();
    return *screen;
  }
  // The assertion returns from this helper alone, not from the test: after a missing widget the
  // caller carries on with the failure recorded.
  void click(QWidget* w) {
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
  }
  // Opens both confirmations through the page and types `phrase`.
  DeleteAccountConsequencesDialog* openDeletion(const QString& phrase) {
    // The steps are checked with EXPECT because ASSERT can't be used in a function that returns a
    // value. If the second dialog never appears the result is null, so callers assert on it before
    // using it.
    show().startDeletion();
    EXPECT_TRUE(waitUntil([] { return visibleChild<QPushButton>("DeleteAccountConfirmYes") != nullptr; }));
    click(visibleChild<QPushButton>("DeleteAccountConfirmYes"));
    EXPECT_TRUE(waitUntil([] { return visibleChild<DeleteAccountConsequencesDialog>("DeleteAccountDialog") != nullptr; }));
    auto* dialog = visibleChild<DeleteAccountConsequencesDialog>("DeleteAccountDialog");
    if (dialog) dialog->field()->setText(phrase);
    return dialog;
  }

  Observable<RegistrationStatus> registration{RegistrationStatus::Registered};
  ProfileController* controller = nullptr;
  ProfileScreen* screen = nullptr;
  QStringList left;
};

// Behind the page lies its picture, covering it, and it grows once the page is up.
TEST_F(ProfilePage, ThePageStandsOnItsPictureWhichGrows) {
  open();
  // The fixture switches motion off. It has to be on before the page is shown, or the picture
  // would have no growth to observe.
  motion::setEnabled(true);
  ProfileScreen& page = show();
  ImageWidget* backdrop = page.backdrop();
  ASSERT_TRUE(backdrop);
  test::settleEvents();
  EXPECT_EQ(backdrop->geometry(), page.rect());
  EXPECT_FALSE(backdrop->grab().toImage().isNull());
  // Qt paints siblings in the order of children(), later ones on top, so a higher index than the
  // picture's means lying above it.
  for (QWidget* child : page.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child != backdrop) {
      EXPECT_GT(page.children().indexOf(child), page.children().indexOf(backdrop)) << "under the rest";
    }
  }
  const double before = backdrop->scale();
  EXPECT_TRUE(waitUntil([&] { return backdrop->scale() > before; }));
  EXPECT_LE(backdrop->scale(), 2.0);
  motion::setEnabled(false);
}

TEST_F(ProfilePage, ThePickerSendsTheChosenStateAsTheOneKeyOfThePatch) {
  signIn("avery@example.test", "correct horse");
  open();
  show();
  struct Case {
    const char* row;
    const char* sent;
    AgentState shown;
  };
  // The account starts out online, so that state comes last. Choosing it first would be choosing
  // the current state, which sends nothing, and the count of one PATCH would fail.
  for (const Case& c : {Case{"AgentState-away", "away", AgentState::Away}, Case{"AgentState-dnd", "dnd", AgentState::DoNotDisturb},
                        Case{"AgentState-offline", "offline", AgentState::Offline},
                        Case{"AgentState-online", "online", AgentState::Online}}) {
    // Each round counts from zero, so a second PATCH in any round shows up as a size of 2.
    backend.clearRequests();
    screen->openStatusPicker();
    ASSERT_TRUE(waitUntil([&] { return visibleChild<QWidget>(c.row) != nullptr; })) << c.row;
    click(visibleChild<QWidget>(c.row));
    // Waits for the busy flag as well as the new state, so the next round doesn't open the picker
    // while a change is still running.
    ASSERT_TRUE(waitUntil([&] { return controller->currentAgentState() == c.shown && !controller->isUpdatingStatus(); }))
        << c.row;
    const QList<Json> patches = requests("PATCH", "/api/auth/profile");
    ASSERT_EQ(patches.size(), 1) << c.row;
    // Compares the whole body, so an additional key fails the test just as a wrong value does.
    EXPECT_EQ(patches[0]["json"], (Json{{"agent_state", c.sent}})) << c.row;
    // What the call manager reads when a call comes in.
    EXPECT_EQ(AccountSessionService::instance().session(101).value_or(UserModel{}).agentState, c.sent) << c.row;
  }
}

TEST_F(ProfilePage, ChoosingTheCurrentStateClosesThePickerAndSendsNothing) {
  signIn("avery@example.test", "correct horse");
  open();
  show().openStatusPicker();
  ASSERT_TRUE(waitUntil([] { return visibleChild<QWidget>("AgentState-online") != nullptr; }));
  click(visibleChild<QWidget>("AgentState-online"));
  // The sheet closing doesn't prove that nothing was sent. The events are settled afterwards so
  // that a request still queued would be recorded before the check.
  ASSERT_TRUE(waitUntil([] { return visibleChild<QWidget>("AgentStateSheet") == nullptr; }));
  test::settleEvents();
  EXPECT_TRUE(requests("PATCH", "/api/auth/profile").isEmpty());
  EXPECT_FALSE(controller->isUpdatingStatus());
}

TEST_F(ProfilePage, AFailedStateChangeIsPassedOnNotShownAndTheStateStays) {
  signIn("avery@example.test", "correct horse");
  open();
  backend.script(Json{{"path", "/api/auth/profile"}, {"method", "PATCH"}, {"status", 500},
                      {"json", {{"success", false}, {"message", "Presence is down"}}}});
  // The controller lets the error through to its caller and shows no toast itself, so the caller
  // decides how to report it. The busy flag has to drop on this path too, and the state must not
  // have been changed in advance.
  EXPECT_THROW(awaitSync(controller->setAgentState(AgentState::Away)), std::exception);
  EXPECT_FALSE(controller->isUpdatingStatus());
  EXPECT_EQ(controller->currentAgentState(), AgentState::Online);
  EXPECT_TRUE(toastText().isEmpty()) << toastText().toStdString();
}

TEST_F(ProfilePage, TheNumbersComeFromTheUserTheQueuesAndTheOrganisation) {
  signIn("avery@example.test", "correct horse");
  // Works on a copy of the signed-in user and sets it back before open(), so the controller is
  // created with these numbers in place. The organisation's own numbers are emptied to leave the
  // direct lines without an entry.
  UserModel user = *auth->user();
  auto did = [](const char* number) {
    DidModel d;
    d.number = QString::fromLatin1(number);
    return d;
  };
  user.dids = {did("+15550001")};
  CallQueuesModel sales, support;
  sales.dids = {did("+15550100"), did("+15550101")};
  support.dids = {did("+15550100")};
  user.callQueues = {sales, support};
  user.organization->organizationDids.clear();
  auth->user.set(user);
  open();
  QStringList queue;
  for (const DidModel& d : controller->queueLines) queue << d.number;
  // Two numbers from the first queue and one from the second give three entries in queue order.
  // +15550100 is in both queues and isn't merged, which is why the page has two rows of that name
  // below.
  EXPECT_EQ(queue, (QStringList{"+15550100", "+15550101", "+15550100"})) << "a shared number once per queue";
  EXPECT_EQ(controller->assignedLines.size(), 1);
  EXPECT_TRUE(controller->directLines.isEmpty());
  show();
  EXPECT_EQ(screen->findChildren<QWidget*>("Line-+15550100").size(), 2);
  bool directHeading = false;
  for (QLabel* label : screen->findChildren<QLabel*>())
    directHeading = directHeading || label->text() == translate("Direct Lines");
  EXPECT_FALSE(directHeading) << "an empty list shows no heading";
}

TEST(DeletePhrase, MatchesTrimmedInAnyCaseAndNothingLonger) {
  struct Case {
    const char* typed;
    bool matches;
  };
  // Spaces and tabs around the phrase are dropped, but those inside count: two spaces between the
  // words don't match. Empty input doesn't match either.
  for (const Case& c : {Case{"Delete Account", true}, Case{"  dElEtE aCCOUNT \t", true}, Case{"Delete Accounts", false},
                        Case{"Delete  Account", false}, Case{"", false}}) {
    EXPECT_EQ(DeleteAccountConsequencesDialog::phraseMatches(c.typed), c.matches) << c.typed;
  }
}

TEST_F(ProfilePage, DeletingTheOnlyAccountEndsOnTheSignInPageWithTheLinesTornDown) {
  signIn("avery@example.test", "correct horse");
  open();
  // The lower case and the trailing space show that the dialog applies the same lenient match as
  // phraseMatches, and the Return key below confirms in place of the button.
  auto* dialog = openDeletion("delete account ");
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(dialog->deleteButton()->isEnabled());
  QTest::keyClick(dialog->field(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !left.isEmpty(); }));
  EXPECT_EQ(left, QStringList{"/login"});
  EXPECT_EQ(requests("DELETE", "/api/auth/account").size(), 1);
  EXPECT_TRUE(AccountSessionService::instance().allSessions().isEmpty());
  // value(0) gives an empty string when nothing was recorded, so a missing release fails the
  // comparison instead of reading past the end of the list.
  EXPECT_EQ(calls.filter("calls.release").value(0), "calls.release 101");
  EXPECT_TRUE(calls.contains("sip.teardown"));
  EXPECT_TRUE(waitUntil([] { return visibleChild<QWidget>("DeleteAccountDialog") == nullptr; }));
  // The flag may still be set when the route is recorded, so the test waits for it. Left set, it
  // would outlast the deletion it was meant for.
  EXPECT_TRUE(waitUntil([&] { return !auth->unauthorizedRedirectSuppressed; }));
  // The account is gone at the backend too.
  EXPECT_THROW(awaitSync(auth->login("avery@example.test", "correct horse")), std::exception);
}

TEST_F(ProfilePage, WithAnotherAccountSignedInItEndsOnTheAccountChoice) {
  signIn("blake@example.test", "battery staple");
  // The account signed in last is the active one, so this order makes 101 the account deleted and
  // leaves 202.
  signIn("avery@example.test", "correct horse");
  open();
  EXPECT_TRUE(awaitSync(controller->deleteAccount()));
  EXPECT_EQ(left, QStringList{"/choose-account"});
  // The lines are torn down as a whole only when no account is left. Here the remaining one still
  // needs them.
  EXPECT_FALSE(calls.contains("sip.teardown"));
  QList<qint64> ids;
  for (const UserModel& u : AccountSessionService::instance().allSessions()) ids << u.id;
  EXPECT_EQ(ids, QList<qint64>{202});
}

TEST_F(ProfilePage, ADeletionAnsweredUnauthorisedSignsOutOnceAndSaysTheAccountStays) {
  signIn("avery@example.test", "correct horse");
  open();
  backend.script(Json{{"path", "/api/auth/account"}, {"method", "DELETE"}, {"status", 401},
                      {"json", {{"success", false}, {"message", "Unauthenticated."}}}});
  // The result is true although the backend refused, because the user is signed out and leaves the
  // page either way. The toast is what tells that the account still exists.
  EXPECT_TRUE(awaitSync(controller->deleteAccount()));
  EXPECT_EQ(left, QStringList{"/login"});
  // A 401 could be handled both by the general sign-out and by the deletion itself. Exactly one
  // entry shows that the two don't both run.
  EXPECT_EQ(calls.filter("signedOut 101").size(), 1) << calls.join(", ").toStdString();
  EXPECT_TRUE(AccountSessionService::instance().allSessions().isEmpty());
  EXPECT_EQ(Toast::current().value_or(Toast::Snapshot{}).title, translate("deleteAccountSignedOut"));
}

TEST_F(ProfilePage, AFailedDeletionKeepsTheDialogUsableWithTheBackendsMessage) {
  signIn("avery@example.test", "correct horse");
  open();
  backend.script(Json{{"path", "/api/auth/account"}, {"method", "DELETE"}, {"status", 422},
                      {"json", {{"success", false}, {"message", "Owners cannot delete their account"}}}});
  auto* dialog = openDeletion("Delete Account");
  ASSERT_TRUE(dialog);
  click(dialog->deleteButton());
  ASSERT_TRUE(waitUntil([&] { return toastText().contains("Owners cannot delete their account"); }));
  // By the time the message is shown the deletion must have ended completely: no route taken, the
  // session kept, and both buttons enabled again so that the user can retry or close.
  EXPECT_FALSE(controller->isDeleting());
  EXPECT_TRUE(left.isEmpty());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->deleteButton()->isEnabled());
  EXPECT_TRUE(dialog->closeButton()->isEnabled());
  EXPECT_EQ(AccountSessionService::instance().allSessions().size(), 1);
  EXPECT_TRUE(waitUntil([&] { return !auth->unauthorizedRedirectSuppressed; }));
  click(dialog->closeButton());
  EXPECT_TRUE(waitUntil([] { return visibleChild<QWidget>("DeleteAccountDialog") == nullptr; }));
}

TEST_F(ProfilePage, AControllerThatGoesWithItsAccountMidDeletionTakesItsDialogAlongAndTheWayOutStillRuns) {
  signIn("avery@example.test", "correct horse");
  open();
  // The delay keeps the answer open for 300 ms, long enough to dispose of the controller while its
  // request is under way.
  backend.script(Json{{"path", "/api/auth/account"}, {"method", "DELETE"}, {"delay_ms", 300}, {"status", 200},
                      {"json", {{"success", true}}}});
  auto* dialog = openDeletion("Delete Account");
  ASSERT_TRUE(dialog);
  QPointer<ProfileController> owned = controller;
  // From here the registry deletes the controller. The fixture's pointer is cleared so that
  // TearDown doesn't delete it a second time, and the QPointer shows when it is gone.
  Registry::instance().put<ProfileController>(controller, {}, RegistryScope::Account);
  controller = nullptr;  // the registry's now
  click(dialog->deleteButton());
  // The request has to have reached the backend first. Otherwise the controller would go before
  // the deletion had started, which is a different case.
  ASSERT_TRUE(waitUntil([&] { return !backend.requestsTo("/api/auth/account").empty(); }));
  AccountDataReloader::disposeAccountScopedControllers();
  EXPECT_FALSE(owned);
  // The route still arrives although the controller that held `leaveTo` is gone. The callback
  // writes to the fixture, which is alive, so running it late is harmless.
  ASSERT_TRUE(waitUntil([&] { return !left.isEmpty(); }));
  EXPECT_EQ(left, QStringList{"/login"});
  EXPECT_TRUE(AccountSessionService::instance().allSessions().isEmpty());
  EXPECT_TRUE(waitUntil([] { return visibleChild<QWidget>("DeleteAccountDialog") == nullptr; }));
  EXPECT_TRUE(waitUntil([&] { return !auth->unauthorizedRedirectSuppressed; }));
}

}  // namespace
}  // namespace tolvane

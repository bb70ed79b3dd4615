// The profile editor against the backend double: the profile and password forms, the rule checklist, the
// remembered sign-in after a password change, and the time-zone sheet's search.
#include "core/locales/translate.h"
#include "core/utils/timezone_utils.h"
#include "core/utils/validation_utils.h"
#include "presentation/screens/profile/account_controller.h"
#include "presentation/screens/profile/edit_profile_controller.h"
#include "presentation/screens/profile/edit_profile_screen.h"
#include "presentation/screens/profile/password_strength_widget.h"
#include "presentation/screens/profile/timezone_catalog.h"
#include "presentation/screens/profile/timezone_selector.h"
#include "presentation/widgets/app_text_field.h"
#include "presentation/widgets/primary_button.h"
#include "profile_fixture.h"

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

namespace tolvane {
namespace {

using test::awaitSync;
using test::waitUntil;

// A test calls signIn, then open, then show if it needs widgets: open builds the controller from
// the active user, and show dereferences that controller. Both objects are raw pointers that the
// fixture deletes.
class EditProfile : public test::ProfileFixture {
 protected:
  void SetUp() override {
    ProfileFixture::SetUp();
    // The display zone outlives a single test and a successful profile update changes it, so it is
    // cleared before and after to keep one test's zone out of the next.
    setTimezoneDisplayOverride(std::nullopt);
  }
  void TearDown() override {
    // The screen refers to the controller and has root as its parent, so it goes first, then the
    // controller, and the base fixture's objects last. Either pointer may still be null, which
    // delete accepts.
    delete screen;
    delete controller;
    setTimezoneDisplayOverride(std::nullopt);
    ProfileFixture::TearDown();
  }
  EditProfileController& open() {
    controller = new EditProfileController(*auth, CacheRepository::instance());
    // Drops what signing in sent, so index 0 of requests() is the first matching call since the
    // editor was opened.
    backend.clearRequests();
    return *controller;
  }
  EditProfileScreen& show() {
    screen = new EditProfileScreen(*controller, root);
    screen->resize(800, 900);
    screen->show();
    return *screen;
  }
  void type(AppTextField* field, const QString& text) {
    field->input()->clear();
    QTest::keyClicks(field->input(), text);
  }
  void remember(const QString& email, const QString& password) {
    awaitSync(CacheRepository::instance().setCredentials(email, password));
  }
  SavedAccount remembered() { return awaitSync(CacheRepository::instance().getCredentials()); }

  EditProfileController* controller = nullptr;
  EditProfileScreen* screen = nullptr;
};

TEST_F(EditProfile, TheFieldsStartFromTheActiveUser) {
  signIn("avery@example.test", "correct horse");
  open();
  EXPECT_EQ(controller->name, "Avery Stone");
  EXPECT_EQ(controller->timezone, "Europe/Berlin");
  EXPECT_EQ(controller->email, "avery@example.test");
  EXPECT_EQ(controller->extension, "201");
  EXPECT_EQ(controller->role, "Agent");
  show();
  EXPECT_EQ(screen->nameField()->text(), "Avery Stone");
  EXPECT_TRUE(screen->timezoneField()->input()->isReadOnly());
}

TEST_F(EditProfile, AfterASignOutAndAnotherSignInTheEditorIsMadeForTheNewAccount) {
  // Registered before anyone has signed in. The factory reads the active user, so it has to run at
  // the lookup and not here.
  Registry::instance().lazyPut<EditProfileController>([this] { return new EditProfileController(*auth, CacheRepository::instance()); },
                                                      {}, RegistryScope::Account);
  signIn("avery@example.test", "correct horse");
  EXPECT_EQ(controllerForActiveAccount<EditProfileController>().email, "avery@example.test");
  // Signing out ends the first account's scope, so the lookup after the next sign-in has to build
  // a new editor; a kept one would still hold the old address.
  awaitSync(auth->logoutAccount(101, false));
  signIn("blake@example.test", "battery staple");
  EditProfileController& now = controllerForActiveAccount<EditProfileController>();
  EXPECT_EQ(now.email, "blake@example.test");
  EXPECT_EQ(now.name, "Blake Moreno");
  EXPECT_EQ(&now, &controllerForActiveAccount<EditProfileController>()) << "kept while its account stays";
}

TEST_F(EditProfile, TheNameIsSentAsTypedAndABlankNameNotAtAll) {
  signIn("avery@example.test", "correct horse");
  open();
  show();
  type(screen->nameField(), "   ");
  screen->submitProfile();
  test::settleEvents();
  EXPECT_EQ(screen->nameField()->errorText(), translate("Must not be empty"));
  EXPECT_TRUE(requests("PATCH", "/api/auth/profile").isEmpty());
  // value_or turns a missing toast into a failed comparison instead of a read from an empty
  // optional.
  EXPECT_EQ(Toast::current().value_or(Toast::Snapshot{}).title, "Please fill all fields");

  // Three spaces alone count as blank, yet the outer spaces of a real name are kept: two in front
  // and one behind must reach both the request and the stored user.
  type(screen->nameField(), "  Avery Q. Stone ");
  screen->timezoneField()->setText("America/New_York");
  // The request takes its zone from the controller, while setText on the read-only field changes
  // the shown text, so the test sets both in place of the sheet.
  controller->timezone = "America/New_York";
  screen->submitProfile();
  // The idle flag could already hold before the request starts, so the count is awaited too.
  // Exactly one request also shows that the blank attempt sent nothing late.
  ASSERT_TRUE(waitUntil([&] { return !controller->isUpdatingProfile() && requests("PATCH", "/api/auth/profile").size() == 1; }));
  EXPECT_EQ(requests("PATCH", "/api/auth/profile")[0]["json"],
            (Json{{"name", "  Avery Q. Stone "}, {"timezone", "America/New_York"}}));
  ASSERT_TRUE(waitUntil([&] { return auth->user()->name == "  Avery Q. Stone "; }));
  EXPECT_EQ(displayTimezoneName(), std::optional<QString>("America/New_York"));
  EXPECT_EQ(Toast::current().value_or(Toast::Snapshot{}).title, "Profile updated successfully");
}

TEST_F(EditProfile, AnUnknownZoneIsStillSentAndTheDisplayFallsBackToTheDevice) {
  signIn("avery@example.test", "correct horse");
  open();
  // The editor passes on a zone name it cannot resolve and leaves the verdict to the backend,
  // while times go on being shown in the device's zone.
  controller->timezone = "Mars/Olympus_Mons";
  EXPECT_TRUE(awaitSync(controller->updateProfile(true)));
  EXPECT_EQ(requests("PATCH", "/api/auth/profile")[0]["json"]["timezone"], "Mars/Olympus_Mons");
  EXPECT_EQ(displayTimezoneName(), deviceTimezoneName());
}

TEST_F(EditProfile, AFailedUpdateKeepsTheDisplayZone) {
  signIn("avery@example.test", "correct horse");
  open();
  backend.script(Json{{"path", "/api/auth/profile"}, {"method", "PATCH"}, {"status", 422},
                      {"json", {{"success", false}, {"message", "The timezone is invalid"}}}});
  controller->timezone = "Asia/Tokyo";
  EXPECT_FALSE(awaitSync(controller->updateProfile(true)));
  EXPECT_EQ(toastText(), "Could not update profile | The timezone is invalid");
  // SetUp cleared the override, so finding the device's zone here means Asia/Tokyo was not
  // applied.
  EXPECT_EQ(displayTimezoneName(), deviceTimezoneName());
  EXPECT_FALSE(controller->isUpdatingProfile());
}

TEST(PasswordRules, TheChecklistAndTheFieldAgree) {
  struct Case {
    const char* password;
    const char* confirmation;
    // In the order PasswordStrengthWidget::rules returns its rules, because the two lists are
    // compared by position.
    QList<bool> ticks;  // length, upper case, special, match
    const char* fieldMessage;  // none when accepted
  };
  // "Abcde#1" has 7 characters and misses the length by one. The euro sign does not count as
  // special, while a double quote does. "abcdef12345" breaks two rules and the field names the
  // upper case first. Two empty entries are equal, yet the match stays unticked.
  const Case cases[] = {
      {"Abcde#1", "Abcde#1", {false, true, true, true}, "Password must contain 8 characters"},
      {"Abcdef#1", "Abcdef#1", {true, true, true, true}, nullptr},
      {"Abcdefg\u20AC1", "", {true, true, false, false}, "Password must contain a special character"},
      {"abcdef12345", "abcdef12345", {true, false, false, true}, "Password must contain an uppercase letter"},
      {"Abcdefg\"", "Abcdefg'", {true, true, true, false}, nullptr},
      {"", "", {false, false, false, false}, "Password can not be empty"},
  };
  for (const Case& c : cases) {
    const QString password = QString::fromUtf8(c.password);
    QList<bool> ticks;
    for (const PasswordRule& rule : PasswordStrengthWidget::rules(password, QString::fromUtf8(c.confirmation)))
      ticks << rule.met;
    EXPECT_EQ(ticks, c.ticks) << c.password;
    // This check sees the password alone, so the differing confirmation in the fifth case unticks
    // the match but gives no message.
    const std::optional<QString> message = ValidationUtils::checkStrongPassword(password);
    EXPECT_EQ(message, c.fieldMessage ? std::optional<QString>(translate(c.fieldMessage)) : std::nullopt) << c.password;
  }
}

TEST_F(EditProfile, OneEyeShowsBothNewPasswordFields) {
  signIn("avery@example.test", "correct horse");
  open();
  show();
  EXPECT_EQ(screen->newPasswordField()->input()->echoMode(), QLineEdit::Password);
  // Set on the controller instead of through a click. The screen must follow at once, as no events
  // are settled before the checks, and the current password must stay hidden.
  controller->showNewPasswords.set(true);
  EXPECT_EQ(screen->newPasswordField()->input()->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(screen->confirmPasswordField()->input()->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(screen->currentPasswordField()->input()->echoMode(), QLineEdit::Password);
  type(screen->newPasswordField(), "Abcdef#1");
  type(screen->confirmPasswordField(), "Abcdef#1");
  EXPECT_EQ(screen->strength()->ticks(), (QList<bool>{true, true, true, true}));
}

TEST_F(EditProfile, AChangedPasswordReplacesTheRememberedSignInOnlyForTheSameAddress) {
  struct Case {
    const char* rememberedEmail;
    const char* expectedPassword;
  };
  // The addresses are compared exactly: the third differs from the signed-in one by a single
  // capital letter, so its entry keeps "old secret".
  for (const Case& c : {Case{"avery@example.test", "Brand#New1"}, Case{"blake@example.test", "old secret"},
                        Case{"Avery@example.test", "old secret"}}) {
    backend.clearScripts();
    signIn("avery@example.test", "correct horse");
    remember(c.rememberedEmail, "old secret");
    open();
    show();
    type(screen->currentPasswordField(), "correct horse");
    type(screen->newPasswordField(), "Brand#New1");
    type(screen->confirmPasswordField(), "Brand#New1");
    screen->submitPassword();
    ASSERT_TRUE(waitUntil([&] { return !controller->isChangingPassword() && Toast::current(); })) << c.rememberedEmail;
    EXPECT_EQ(Toast::current()->title, translate("Password changed successfully")) << c.rememberedEmail;
    EXPECT_EQ(requests("POST", "/api/auth/change-password")[0]["json"],
              (Json{{"current_password", "correct horse"}, {"new_password", "Brand#New1"}}));
    EXPECT_EQ(remembered().email, c.rememberedEmail);
    EXPECT_EQ(remembered().password, c.expectedPassword) << c.rememberedEmail;
    EXPECT_TRUE(screen->newPasswordField()->text().isEmpty());
    EXPECT_TRUE(screen->confirmPasswordField()->errorText().isEmpty());
    // Back to the fixture's password for the next case.
    awaitSync(auth->changePassword("Brand#New1", "correct horse"));
    // The next round's open and show overwrite these pointers, so the objects are freed here, the
    // screen first. Setting them to null keeps TearDown from deleting them a second time.
    delete screen;
    screen = nullptr;
    delete controller;
    controller = nullptr;
  }
}

TEST_F(EditProfile, AWrongCurrentPasswordKeepsTheFieldsAndTheRememberedSignIn) {
  signIn("avery@example.test", "correct horse");
  remember("avery@example.test", "correct horse");
  open();
  show();
  type(screen->currentPasswordField(), "wrong horse");
  type(screen->newPasswordField(), "Brand#New1");
  type(screen->confirmPasswordField(), "Brand#New1");
  screen->submitPassword();
  ASSERT_TRUE(waitUntil([&] { return !controller->isChangingPassword() && Toast::current(); }));
  EXPECT_EQ(toastText(), translate("Could not change password") + " | The current password is incorrect.");
  EXPECT_EQ(screen->newPasswordField()->text(), "Brand#New1");
  EXPECT_EQ(remembered().password, "correct horse");
}

TEST_F(EditProfile, AnInvalidPasswordFormSendsNothing) {
  signIn("avery@example.test", "correct horse");
  open();
  show();
  type(screen->currentPasswordField(), "correct horse");
  type(screen->newPasswordField(), "Brand#New1");
  type(screen->confirmPasswordField(), "Brand#New2");
  // Return in the confirmation field submits the form, whose two new passwords differ in the last
  // character. Events are settled before the checks so that a request sent by mistake would have a
  // chance to show.
  QTest::keyClick(screen->confirmPasswordField()->input(), Qt::Key_Return);
  test::settleEvents();
  EXPECT_EQ(screen->confirmPasswordField()->errorText(), translate("Passwords don't match"));
  EXPECT_TRUE(requests("POST", "/api/auth/change-password").isEmpty());
}

TEST(TimezoneCatalog, ASearchForEstFindsNamesAndEasternZonesInAnyCase) {
  const QList<TimezoneLocation>& all = TimezoneCatalog::locations();
  ASSERT_GT(all.size(), 300);
  for (const QString& query : {QStringLiteral("est"), QStringLiteral(" EsT ")}) {
    QStringList names;
    for (const TimezoneLocation& l : TimezoneCatalog::search(all, query)) names << l.name;
    // "America/New_York" has no "est" in its name, so a match has to come from its abbreviations.
    EXPECT_TRUE(names.contains("America/New_York")) << "abbreviated EST";
    EXPECT_TRUE(names.contains("Europe/Bucharest")) << "named with e, s, t in a row";
    EXPECT_FALSE(names.contains("Asia/Tokyo"));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  }
  // A query of blanks is trimmed to nothing and then filters nothing out.
  EXPECT_EQ(TimezoneCatalog::search(all, "   ").size(), all.size());
}

TEST(TimezoneCatalog, AFileThatIsNoZoneGivesNoAbbreviations) {
  QFile file("/usr/share/zoneinfo/America/New_York");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray tzif = file.readAll();
  const QStringList abbreviations = TimezoneCatalog::abbreviationsOf(tzif);
  EXPECT_TRUE(abbreviations.contains("EST"));
  EXPECT_TRUE(abbreviations.contains("EDT"));
  // removeDuplicates edits the list in place and returns how many entries it dropped, hence the
  // copy of the const list. Zero means that an abbreviation is listed once however often the zone
  // returns to it.
  EXPECT_EQ(QStringList(abbreviations).removeDuplicates(), 0);
  // The damage comes in four kinds: no bytes, the magic without the rest of its header, a file cut
  // 16 bytes after its 44-byte first header, and 200 bytes that lack the magic. All must give an
  // empty list.
  for (const QByteArray& damaged : {QByteArray(), QByteArray("TZif2"), tzif.left(60), QByteArray(200, '\xff')})
    EXPECT_TRUE(TimezoneCatalog::abbreviationsOf(damaged).isEmpty());
}

TEST_F(EditProfile, TheSheetHandsOnTheChosenZoneOnlyThroughItsButton) {
  QStringList chosen;
  const QList<TimezoneLocation> all{{"America/New_York", {"LMT", "EDT", "EST"}}, {"Europe/Bucharest", {"EET", "EEST"}},
                                    {"Asia/Tokyo", {"JST"}}};
  TimezoneSelector selector([&](const QString& name) { chosen << name; }, all);
  bool closed = false;
  selector.closeSheet = [&] { closed = true; };
  // isVisibleTo asks whether the button would show if the selector did. The selector itself is not
  // shown in this test, so isVisible would be false in both checks.
  EXPECT_FALSE(selector.selectButton()->isVisibleTo(&selector));
  selector.searchField()->setText("est");
  // New York matches through EST, Bucharest through its name and EEST, and Tokyo through nothing,
  // which leaves two.
  EXPECT_EQ(selector.list()->count(), 2);
  selector.choose("Europe/Bucharest");
  EXPECT_TRUE(selector.selectButton()->isVisibleTo(&selector));
  EXPECT_TRUE(chosen.isEmpty());
  // choose has so far marked the zone and revealed the button; confirm is what calls the callback,
  // once, and closes the sheet.
  selector.confirm();
  EXPECT_TRUE(closed);
  EXPECT_EQ(chosen, QStringList{"Europe/Bucharest"});
}

}  // namespace
}  // namespace tolvane

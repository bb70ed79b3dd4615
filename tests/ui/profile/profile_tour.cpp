/*
 * Leads the running program through the profile page and the profile editor and has a picture
 * taken at each stop. Each action is followed by `settle`, so that sheets and pages have opened or
 * closed before the next lookup or picture. The signed-in user is swapped for one with made-up
 * data before the first page opens and put back after the last one closes. Widgets are looked up
 * by object name, and most steps are skipped when theirs isn't visible.
 */
#include "profile/profile_tour.h"

#include "presentation/navigation/navigator.h"
#include "presentation/navigation/overlay.h"
#include "presentation/screens/profile/edit_profile_screen.h"
#include "presentation/screens/profile/profile_screen.h"
#include "presentation/screens/profile/profile_sheets.h"
#include "presentation/screens/profile/timezone_selector.h"
#include "presentation/widgets/app_text_field.h"
#include "services/authentication_service.h"
#include "visible_child.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

namespace tolvane::test {
namespace {

DidModel did(const char* number) {
  DidModel d;
  d.number = QString::fromLatin1(number);
  return d;
}

// Closes whatever the overlay shows on top.
void closeTop(QWidget* window, const std::function<void()>& settle) {
  // Tries the second deletion dialog before the first. Either may be absent, so this also works
  // when only one of them is open.
  for (const char* name : {"DeleteAccountClose", "DeleteAccountConfirmClose"})
    if (auto* button = visible<QAbstractButton>(window, QString::fromLatin1(name))) button->click();
  settle();
}

}  // namespace

void tourProfile(const std::function<void()>& settle, const std::function<void(const char* name)>& stop) {
  auto* nav = Navigator::main();
  AuthService& auth = AuthService::instance();
  // Without a navigator or a signed-in user there is nothing to show, and the tour ends without a
  // picture.
  if (!nav || !auth.user()) return;
  const UserModel before = *auth.user();
  UserModel user = before;
  user.timezone = QStringLiteral("Europe/Lisbon");
  // This has to stay in step with the row clicked in the picker below: that row is the current
  // state only because the user is "away" here.
  user.agentState = QStringLiteral("away");
  // One number of the user's own, two from a queue and one from the organisation give each list on
  // the page something to show.
  user.dids = {did("+1 415 555 0134")};
  CallQueuesModel sales;
  sales.dids = {did("+1 415 555 0100"), did("+1 415 555 0101")};
  user.callQueues = {sales};
  OrganizationModel organization;
  organization.name = QStringLiteral("Northwind Traders");
  organization.code = QStringLiteral("nwt");
  organization.organizationDids = {did("+1 800 555 0199")};
  user.organization = organization;
  auth.user.set(user);

  nav->push(QStringLiteral("/profile"));
  settle();
  QWidget* page = nav->currentPage();
  auto* screen = page ? page->findChild<ProfileScreen*>() : nullptr;
  if (!screen) return;
  // The sheets and dialogs are looked up from the window, since they lie over the page and not
  // inside it.
  QWidget* window = page->window();
  stop("profile");

  screen->openStatusPicker();
  settle();
  stop("profile_status_picker");
  // The current state: closes the sheet and sends nothing.
  if (auto* row = visible<QWidget>(window, QStringLiteral("AgentState-away")))
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
  settle();

  screen->startDeletion();
  settle();
  stop("profile_delete_confirm");
  if (auto* yes = visible<QAbstractButton>(window, QStringLiteral("DeleteAccountConfirmYes"))) yes->click();
  settle();
  // The full phrase is typed so that the picture shows the dialog ready to confirm. The delete
  // button is never pressed: the dialog is closed after the picture and the account stays.
  if (auto* dialog = visible<DeleteAccountConsequencesDialog>(window, QStringLiteral("DeleteAccountDialog")))
    dialog->field()->setText(QStringLiteral("Delete Account"));
  settle();
  stop("profile_delete_phrase");
  closeTop(window, settle);

  nav->push(QStringLiteral("/edit-profile"));
  settle();
  auto* editor = nav->currentPage() ? nav->currentPage()->findChild<EditProfileScreen*>() : nullptr;
  if (editor) {
    stop("edit_profile");
    editor->openTimezoneSheet();
    settle();
    if (auto* selector = visible<TimezoneSelector>(window, QStringLiteral("TimezoneSheet"))) {
      // Filters the list by an abbreviation and then chooses a zone, so that one picture shows
      // both the search and a selection.
      selector->searchField()->setText(QStringLiteral("est"));
      selector->choose(QStringLiteral("America/New_York"));
      settle();
      stop("edit_profile_timezone");
      // The callback may be empty, so it is tested before the call.
      if (selector->closeSheet) selector->closeSheet();
      settle();
    }
    editor->currentPasswordField()->setText(QStringLiteral("old secret"));
    editor->newPasswordField()->setText(QStringLiteral("weakpass1"));
    // The confirmation lacks the final "1" of the new password, so the two differ and the form has
    // a reason to refuse.
    editor->confirmPasswordField()->setText(QStringLiteral("weakpass"));
    editor->submitPassword();
    settle();
    stop("edit_profile_password_invalid");
    nav->back();
    settle();
  }
  nav->back();
  settle();
  // The real user returns only after both pages have been left, so no picture shows a mixture of
  // the two.
  auth.user.set(before);
  settle();
}

}  // namespace tolvane::test

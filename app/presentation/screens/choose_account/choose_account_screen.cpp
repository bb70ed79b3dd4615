/*
 * Draws the chooser card: a spinner, one tile per account and a sign-out button. The tiles are
 * built from the controller's account list and rebuilt whenever the sessions change, while isBusy
 * drives the spinner and blocks the mouse. Taps go to the controller, which does the work and the
 * navigation. The controller is held by a QPointer and checked in each callback, since it may go
 * before the screen does.
 */
#include "presentation/screens/choose_account/choose_account_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/locales/translate.h"
#include "presentation/navigation/navigator.h"
#include "presentation/screens/auth_page/auth_card_page.h"
#include "presentation/screens/choose_account/choose_account_controller.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/hover_list_card.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/text_button.h"

namespace tolvane {

AccountTile::AccountTile(const AccountSummary& account, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("AccountTile"));
  setToolTip(translate(QStringLiteral("continueAsThisAccount")));
  // Trimmed first, so an organisation name of blanks adds no line.
  const QString organization = account.organizationName.trimmed();
  // The first line is never skipped: without a name it holds the e-mail, which then also appears
  // as the second line. Name, e-mail and organisation give three lines; a name alone gives one.
  lines_.append(account.name.isEmpty() ? account.email : account.name);
  if (!account.email.isEmpty()) lines_.append(account.email);
  if (!organization.isEmpty()) lines_.append(organization);

  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  auto* icon = new QLabel(content);
  icon->setPixmap(icons::pixmap(icons::accountCircle, 36, palette::argb(0xFFB4BBCB), devicePixelRatioF()));
  row->addWidget(icon, 0, Qt::AlignVCenter);
  auto* column = new QVBoxLayout();
  column->setSpacing(2);
  // Only the first line gets the bold, larger, white style; the rest share the small grey one.
  for (int i = 0; i < lines_.size(); ++i) {
    auto* label = new ElidedLabel(lines_[i], 1, content);
    label->setFont(i == 0 ? themeFont(15, 700) : themeFont(13));
    label->setColor(i == 0 ? palette::white() : palette::argb(0xFFB4BBCB));
    column->addWidget(label);
  }
  row->addLayout(column, 1);
  auto* chevron = new QLabel(content);
  chevron->setPixmap(icons::pixmap(icons::chevronRight, 22, palette::muted(), devicePixelRatioF()));
  row->addWidget(chevron, 0, Qt::AlignVCenter);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new HoverListCard(content, std::move(onTap), QMargins(12, 10, 8, 10)));
}

QStringList AccountTile::lines() const {
  return lines_;
}

ChooseAccountScreen::ChooseAccountScreen(ChooseAccountController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("ChooseAccountScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* page = new AuthCardPage({.logoHeight = 28, .lightCard = false}, this);
  layout->addWidget(page);
  page->setTitle(translate(QStringLiteral("chooseAccount")));
  page->setSubtitle(translate(QStringLiteral("chooseAccountSubtitle")));
  card_ = page->card();

  spinner_ = new LoadingIndicator(24, palette::accent(), card_);
  page->cardLayout()->addWidget(spinner_, 0, Qt::AlignHCenter);
  tiles_ = new QVBoxLayout();
  tiles_->setSpacing(8);
  page->cardLayout()->addLayout(tiles_);

  auto* signOut = makeTextButton(translate(QStringLiteral("signOutAllAccounts")), palette::warning(), card_);
  signOut->setObjectName(QStringLiteral("SignOutAll"));
  // The returned task is not awaited: the coroutine runs on by itself and reports its own failure,
  // and a second click during it returns at once on isBusy.
  connect(signOut, &QPushButton::clicked, this, [this] {
    if (controller_) controller_->logoutAll();
  });
  page->cardLayout()->addSpacing(4);
  page->cardLayout()->addWidget(signOut, 0, Qt::AlignHCenter);

  watch(
      &controller->isBusy, this,
      [this] {
        if (!controller_) return;
        spinner_->setVisible(controller_->isBusy());
        // Mouse events then pass by the card and all its children, tiles and sign-out button
        // included. Keyboard input is not covered by this attribute, which is why the tap handlers
        // and the controller check isBusy too.
        card_->setAttribute(Qt::WA_TransparentForMouseEvents, controller_->isBusy());
      },
      true);
  // Connected with this screen as the context object, so Qt drops the connection when the screen
  // is destroyed.
  connect(&controller->sessions(), &AccountServices::sessionsChanged, this, &ChooseAccountScreen::rebuild);
  rebuild();
  scheduleReady();
}

QList<AccountTile*> ChooseAccountScreen::tiles() const {
  return current_;
}

// Throws away all tiles and builds them anew in the order of the account list. It does nothing
// once the controller is gone, leaving the old tiles in place.
void ChooseAccountScreen::rebuild() {
  if (!controller_) return;
  // takeAt returns null once the layout is empty, which ends the loop. It hands over the layout
  // item but not the widget, so the two are disposed of separately; hiding the tile keeps it from
  // showing until its deferred deletion.
  while (QLayoutItem* item = tiles_->takeAt(0)) {
    if (QWidget* old = item->widget()) {
      old->hide();
      old->deleteLater();  // a tile may be in the middle of its own click
    }
    delete item;
  }
  // The old pointers must not stay here, or tiles() would hand out widgets that are about to be
  // deleted.
  current_.clear();
  for (const AccountSummary& account : controller_->accounts()) {
    // The id is copied for the tap handler, because the account reference ends with the loop.
    const qint64 id = account.id;
    auto* tile = new AccountTile(
        account,
        [this, id] {
          if (controller_ && !controller_->isBusy()) controller_->selectAccount(id);
        },
        card_);
    current_.append(tile);
    tiles_->addWidget(tile);
  }
}

// Puts onReady off until a frame has been drawn, as it may navigate away at once. The callback
// captures only a guarded controller pointer, so it can outlive the screen. Without a main
// navigator onReady is not called from here.
void ChooseAccountScreen::scheduleReady() {
  QPointer<ChooseAccountController> controller = controller_;
  if (Navigator* nav = Navigator::main()) {
    nav->afterNextFrame([controller] {
      if (controller) controller->onReady();
    });
  }
}

}  // namespace tolvane

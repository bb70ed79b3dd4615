/*
 * Shows the contacts as foldable tiles under an app bar, with search, paging while scrolling, pull
 * to refresh and a floating add button. User actions go to the controller, and its watched values
 * bring the changes back. New rows, a directory change, another density or changed rights rebuild
 * the tiles in renderRows, which ends with applySearch and renderState. Search text alone only
 * folds tiles, and the loading flag only switches the state widgets. The contact form is opened by
 * openContactSheet, which needs no screen.
 */
#include "presentation/screens/contacts/contacts_screen.h"

#include "core/locales/translate.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/navigation/routes.h"
#include "models/role_permissions.h"
#include "presentation/screens/contacts/contacts_controller.h"
#include "presentation/screens/conversations/call_history_shell.h"
#include "presentation/theme/density_watch.h"
#include "services/contacts/contacts_service.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/app_action_button.h"
#include "presentation/widgets/app_scrollbar.h"
#include "presentation/widgets/contact_form_sheet.h"
#include "presentation/widgets/contact_tile.h"
#include "presentation/widgets/empty_content.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/nav_appbar.h"
#include "presentation/widgets/pull_to_refresh.h"
#include "presentation/widgets/shimmering_loader.h"
#include "presentation/widgets/tween.h"
#include "services/authentication_service.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tolvane {
namespace {

constexpr int kFoldMs = 250;
// Distance of the add button from the right and bottom edges. It also enters the empty space after
// the last row, 56 + 24 = 80 pixels, so both move together.
constexpr int kButtonMargin = 24;

// A free coroutine, not a capturing lambda: the sheet may drop its action while the save is on its way.
QCoro::Task<bool> saveContact(QPointer<ContactsController> controller, std::optional<ContactModel> contact,
                              QString name, QString number) {
  // With the controller gone nothing is sent, and the sheet is told that the contact was not
  // saved.
  if (!controller) co_return false;
  if (contact) co_return co_await controller->updateContact(*contact, std::move(name), std::move(number));
  co_return co_await controller->addContact(std::move(name), std::move(number));
}

}  // namespace

ContactsScreen::ContactsScreen(ContactsController& controller, QWidget* parent)
    : QWidget(parent), controller_(&controller) {
  setObjectName(QStringLiteral("ContactsScreen"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The callbacks below copy this guarded pointer, so one that fires after the controller is
  // destroyed does nothing.
  QPointer<ContactsController> c = controller_;
  appBar_ = new NavAppbar({.onMenuTap = [c] { if (c) c->openDrawer(); },
                           .onSearch = [c](const QString& text) { if (c) c->searchText.set(text); },
                           .onProfileTap = [] { goTo(Routes::profile); }},
                          this);
  column->addWidget(appBar_);

  listArea_ = new QWidget;
  auto* areaColumn = new QVBoxLayout(listArea_);
  areaColumn->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("ContactsList"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* contentColumn = new QVBoxLayout(content);
  contentColumn->setSpacing(0);
  // Placeholder, empty note, rows and spinner share one column. Rows get a layout of their own, so
  // renderRows can swap tiles without disturbing the others, whose visibility belongs to
  // renderState.
  placeholder_ = new ShimmeringLoader(0, 12, QColor(), content);
  placeholder_->setObjectName(QStringLiteral("ContactsLoading"));
  contentColumn->addWidget(placeholder_, 1);
  empty_ = new EmptyContent({.title = textOf("No contacts found"),
                             .onRefresh = [c] { if (c) [[maybe_unused]] auto t = c->softRefreshContacts(); },
                             .icon = icons::person},
                            content);
  empty_->setObjectName(QStringLiteral("ContactsEmpty"));
  contentColumn->addWidget(empty_, 1);
  rowsColumn_ = new QVBoxLayout;
  rowsColumn_->setSpacing(0);
  contentColumn->addLayout(rowsColumn_);
  pageSpinner_ = new Loader(24, palette::accent(), content);
  pageSpinner_->setObjectName(QStringLiteral("ContactsPageLoading"));
  contentColumn->addWidget(pageSpinner_, 0, Qt::AlignHCenter);
  // The last row scrolls clear of the floating add button.
  contentColumn->addSpacing(56 + kButtonMargin);
  contentColumn->addStretch(0);
  scroll_->setWidget(content);
  // The list always scrolls, short or long: pulling it past its top refreshes it.
  onPullPastTop(scroll_, [c] { if (c) [[maybe_unused]] auto t = c->softRefreshContacts(); });
  QScrollBar* bar = scroll_->verticalScrollBar();
  // Asks for more within 200 pixels of the end: with a maximum of 1000, from 800 on. A list
  // shorter than the view has maximum 0, so the test holds at once and paging can go on until the
  // view is filled.
  const auto nearEnd = [this, bar] {
    if (controller_ && controller_->rows.value() && bar->value() >= bar->maximum() - 200)
      [[maybe_unused]] auto more = controller_->loadMore();
  };
  connect(bar, &QScrollBar::valueChanged, this, nearEnd);
  // Needed besides valueChanged because a new page or folded rows change the range without the
  // user scrolling.
  connect(bar, &QScrollBar::rangeChanged, this, nearEnd);
  areaColumn->addWidget(new AppScrollbar(scroll_, listArea_), 1);
  column->addWidget(new DesktopCallHistoryShell(listArea_), 1);

  auto* density = new DensityWatch(this, [this, contentColumn](DesktopDensity d) {
    // Only the compact flag matters here, and rebuilding each tile is costly, so other density
    // changes are passed over.
    if (d.compact == compact_) return;
    compact_ = d.compact;
    contentColumn->setContentsMargins(d.listPadding());
    renderRows();
  });
  // Read before the first renderRows, since the flag is built into each tile's options.
  compact_ = density->density().compact;
  contentColumn->setContentsMargins(DesktopDensity{.compact = compact_}.listPadding());

  watch(&controller.rows, this, [this] { renderRows(); });
  // A change of the directory (a contact saved or edited elsewhere, a reload) draws the rows again.
  watch(&ContactsService::instance().revision, this, [this] { renderRows(); });
  watch(&controller.loadingPage, this, [this] { renderState(); });
  watch(&controller.searchText, this, [this] { applySearch(); });
  watch(&AuthService::instance().user, this, [this] {
    renderAddButton();
    // The row menus follow the role; a profile refresh that leaves it as it was rebuilds nothing.
    if (rowRights() != shownRights_) renderRows();
  });
  renderRows();
  renderAddButton();
  // A controller that already holds rows, or is fetching them, serves a new screen as it is;
  // asking for page 1 again would be a wasted request.
  if (!controller.rows.value() && !controller.loadingPage.value()) [[maybe_unused]] auto first = controller.getContacts(1);
}

QList<ContactTile*> ContactsScreen::tiles() const {
  QList<ContactTile*> all;
  for (const Row& row : rows_) all << row.tile;
  return all;
}

// Goes by where the fold is heading, not by its present height: a tile still folding away already
// counts as not shown.
QList<ContactTile*> ContactsScreen::shownTiles() const {
  QList<ContactTile*> shown;
  for (const Row& row : rows_)
    if (row.fold->target() > 0) shown << row.tile;
  return shown;
}

// The order is texting, then editing; renderRows unpacks the pair in that order.
std::pair<bool, bool> ContactsScreen::rowRights() {
  return {userHasPermission(QStringLiteral("sms.send")), userHasPermission(QStringLiteral("contact.update"))};
}

// These three use isHidden because isVisible would also be false whenever the screen itself is not
// on display.
bool ContactsScreen::showsPlaceholder() const { return !placeholder_->isHidden(); }
bool ContactsScreen::showsEmpty() const { return !empty_->isHidden(); }
bool ContactsScreen::showsPageSpinner() const { return !pageSpinner_->isHidden(); }

// Rebuilds every row from the controller's present list. Tile and fold are children of the frame,
// so deleting the frame takes both with it.
void ContactsScreen::renderRows() {
  for (const Row& row : rows_) {
    rowsColumn_->removeWidget(row.frame);
    // deleteLater waits for the event loop, so the old frame is hidden now to keep it from showing
    // beside the new rows. The delay also spares a tile whose own handler may still be running.
    row.frame->hide();
    row.frame->deleteLater();
  }
  rows_.clear();
  if (!controller_) return;
  const QList<ContactModel> contacts = controller_->rows.value().value_or(QList<ContactModel>());
  // Remembered so that a later user update can tell whether the row menus really changed.
  shownRights_ = rowRights();
  const auto [mayText, mayEdit] = shownRights_;
  QPointer<ContactsController> c = controller_;
  QPointer<ContactsScreen> self(this);
  for (int i = 0; i < contacts.size(); ++i) {
    const ContactModel contact = contacts[i];
    // The callbacks hold their own copy of the contact, so they stay right when the list changes.
    // The position is reckoned over the whole list, including rows that the search folds away.
    ContactTileOptions options{
        .name = contact.name,
        .phoneNumber = contact.phoneNumber,
        .onCall = [c, contact] { if (c) c->dial(contact); },
        .onOpen = [c, contact] { if (c) c->openContact(contact); },
        .position = cardPositionOf(i, static_cast<int>(contacts.size())),
        .compact = compact_,
    };
    // Without the right the action stays unset in the options; the same goes for editing.
    if (mayText) options.onMessage = [c, contact] { if (c) c->sendMessage(contact); };
    if (mayEdit) options.onEdit = [self, contact] { if (self) self->showContactSheet(contact); };
    // The frame folds the tile away: its height follows the fold from 0 to the tile's own height.
    auto* frame = new QWidget;
    auto* frameColumn = new QVBoxLayout(frame);
    frameColumn->setContentsMargins(0, 0, 0, 0);
    auto* tile = new ContactTile(std::move(options), frame);
    frameColumn->addWidget(tile);
    // A tile 60 pixels high gets a limit of 30 at v = 0.5. At 1 the limit is lifted, so the tile
    // can still grow, and at 0 the frame is hidden altogether.
    auto* fold = new Tween(1, kFoldMs, QEasingCurve::OutCubic, [frame, tile](double v) {
      const int full = tile->sizeHint().height();
      frame->setMaximumHeight(v >= 1 ? QWIDGETSIZE_MAX : static_cast<int>(full * v));
      frame->setVisible(v > 0);
    }, frame);
    rows_.append({frame, tile, fold, contact});
    rowsColumn_->addWidget(frame);
  }
  // New folds start open at 1, so the current search has to be applied again after each rebuild.
  applySearch();
  renderState();
}

void ContactsScreen::applySearch() {
  if (!controller_) return;
  const QString search = controller_->searchText.value();
  for (Row& row : rows_) {
    const double target = contactMatchesSearch(row.contact, search) ? 1 : 0;
    // Starts a fold only when its target changes, so typing a letter that keeps a row matching
    // does not restart its animation.
    if (row.fold->target() != target) row.fold->to(target);
  }
}

// Rows that have not arrived show the placeholder, an empty list the empty note, and a filled list
// the spinner while a page loads. A search without matches does not bring up the empty note, as
// only the list itself is tested.
void ContactsScreen::renderState() {
  if (!controller_) return;
  const auto& rows = controller_->rows.value();
  placeholder_->setVisible(!rows);
  empty_->setVisible(rows && rows->isEmpty());
  pageSpinner_->setVisible(rows && !rows->isEmpty() && controller_->loadingPage.value());
}

void ContactsScreen::renderAddButton() {
  const bool mayCreate = userHasPermission(QStringLiteral("contact.create"));
  // The button's existence stands for the permission last seen; nothing happens while the two
  // agree.
  if (mayCreate == (add_ != nullptr)) return;
  if (!mayCreate) {
    delete add_;
    // Must be cleared, because a null pointer is how this method and placeAddButton know that
    // there is no button.
    add_ = nullptr;
    return;
  }
  add_ = new AppActionButton(textOf("Add Contact"), icons::add, 56, this);
  add_->setObjectName(QStringLiteral("AddContactButton"));
  add_->setToolTip(textOf("Add Contact"));
  connect(add_, &QAbstractButton::clicked, this, [this] { showContactSheet(std::nullopt); });
  // A child created after its parent is on display stays hidden until it is shown explicitly.
  add_->show();
  placeAddButton();
}

void ContactsScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeAddButton();
}

// The button floats outside the layout and is placed by hand after creation and each resize. With
// a 56-pixel-wide hint in a 400-pixel screen, its left edge is at 400 - 56 - 24 = 320.
void ContactsScreen::placeAddButton() {
  if (!add_) return;
  const QSize size = add_->sizeHint();
  add_->setGeometry(width() - size.width() - kButtonMargin, height() - size.height() - kButtonMargin, size.width(),
                    size.height());
  // Keeps the button above the list, which covers the same area.
  add_->raise();
}

void ContactsScreen::showContactSheet(const std::optional<ContactModel>& contact) {
  if (controller_) openContactSheet(*controller_, {.contact = contact});
}

// A contact in the input makes the sheet's save an update, none makes it an addition. The contact
// is copied into the action, so the caller's input need not live as long as the sheet.
ContactFormSheet* openContactSheet(ContactsController& controller, const ContactFormInput& input) {
  QPointer<ContactsController> c = &controller;
  ContactSaveAction save = [c, contact = input.contact](QString name, QString number) {
    return saveContact(c, contact, std::move(name), std::move(number));
  };
  ContactFormSheet* sheet = ContactFormSheet::show(input, &controller.saving, std::move(save));
  // The sheet reads the controller's saving flag: it must not outlive the controller.
  QObject::connect(&controller, &QObject::destroyed, sheet, [sheet] { sheet->close(); });
  return sheet;
}

}  // namespace tolvane

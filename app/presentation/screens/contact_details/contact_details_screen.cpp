/*
 * Lays out one contact's page and ties its widgets to the controller. The constructor builds
 * header, feed, composer and sidebar place, fills the controller's composer ports, binds the
 * watchers, draws the first state and only then starts the controller, so its first loads find the
 * page listening. From there, changes arrive through observables and end in refreshHeader(),
 * refreshComposer() or the feed view's rebuild. Width is the other input: each resize places the
 * sidebar again and redraws the header. Clicks go the other way, to the controller's parts or to
 * the contact sheet.
 */
#include "presentation/screens/contact_details/contact_details_screen.h"

#include "core/locales/translate.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/navigation/routes.h"
#include "presentation/screens/contact_details/contact_details_controller.h"
#include "presentation/screens/contact_details/contact_end_drawer.h"
#include "presentation/screens/contact_details/contact_feed_view.h"
#include "presentation/screens/contact_details/sidebar/contact_sidebar_state.h"
#include "presentation/screens/conversations/call_history_shell.h"
#include "presentation/theme/icons.h"
#include "presentation/widgets/chat_field/chat_attachment_drop_zone.h"
#include "presentation/widgets/chat_field/chat_attachment_rules.h"
#include "presentation/widgets/chat_field/chat_field.h"
#include "presentation/widgets/contact_form_sheet.h"
#include "presentation/widgets/open_conversation_scope.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {
namespace {

// The header's actions share this look. Visibility is not set here: refreshHeader() decides it for
// the call, search, edit and menu buttons.
QToolButton* headerButton(char32_t glyph, const QString& tooltip, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setIcon(icons::icon(glyph, Qt::white, 22));
  b->setIconSize(QSize(22, 22));
  b->setToolTip(tooltip);
  b->setMinimumSize(40, 40);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(QStringLiteral("QToolButton { color: white; background: transparent; border: none; font-size: 15px; }"
                                  "QToolButton:hover { background: #1B2D40; border-radius: 20px; }"));
  return b;
}

// A free coroutine taking its arguments by value: they live in its own frame, so the save does not
// depend on the captures of the sheet's callback that started it. With the controller gone before
// the start, the answer is false and nothing is sent.
QCoro::Task<bool> saveFromSheet(QPointer<ContactDetailsController> controller, QString name, QString phone) {
  if (!controller) co_return false;
  co_return co_await controller->editor().updateContact(std::move(name), std::move(phone));
}

// A snapshot, not a live view: the constructor takes one for the scope and the watcher on
// `smsChatId` takes a new one at each change.
OpenConversationScope::Conversation conversationOf(const ContactDetailsController& c) {
  return {.accountUserId = c.accountUserId(),
          .chatId = c.sms().smsChatId.value(),
          .conversationType = QStringLiteral("sms")};
}

// Takes the keyboard focus from whichever widget of the application has it, not just from the
// composer.
void dropFocus() {
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
}

}  // namespace

// `controller` must not be null: it is dereferenced from the first lines on.
ContactDetailsScreen::ContactDetailsScreen(std::unique_ptr<ContactDetailsController> controller, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)) {
  setObjectName(QStringLiteral("contactDetailsScreen"));
  setAttribute(Qt::WA_StyledBackground, true);
  fillContactPageBackground(this);
  // The page is the contact's SMS conversation: while it stands, that conversation is the open one (known
  // once the page has found it; the scope follows `smsChatId`).
  auto* page = new QWidget;
  // The hooks hold a guarded pointer and do nothing once the controller is gone.
  QPointer<ContactDetailsController> hooks(controller_.get());
  scope_ = new OpenConversationScope(
      conversationOf(*controller_), page, [hooks] { if (hooks) hooks->sms().onConversationVisible(); },
      [hooks] { if (hooks) hooks->sms().onConversationHidden(); }, this);
  auto* screenColumn = new QVBoxLayout(this);
  screenColumn->setContentsMargins(0, 0, 0, 0);
  screenColumn->addWidget(scope_);
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // Header: back, the title (or the search field), the actions.
  auto* header = new QWidget(this);
  header->setFixedHeight(60);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(8, 6, 8, 6);
  backButton_ = headerButton(icons::arrowBack, textOf("Back"), header);
  backButton_->setObjectName(QStringLiteral("contactPageBack"));
  connect(backButton_, &QToolButton::clicked, this, &ContactDetailsScreen::back);
  headerRow->addWidget(backButton_);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(0);
  title_ = new QLabel(header);
  title_->setStyleSheet(QStringLiteral("color: white; font-size: 16px; font-weight: 600;"));
  subtitle_ = new QLabel(header);
  subtitle_->setStyleSheet(QStringLiteral("color: #7A8194; font-size: 12px; font-weight: 500;"));
  titles->addWidget(title_);
  titles->addWidget(subtitle_);
  headerRow->addLayout(titles, 1);
  // The field has the same stretch as the titles, and refreshHeader() shows only one of the two,
  // so opening the search puts the field where the title stood.
  searchField_ = new QLineEdit(header);
  searchField_->setPlaceholderText(textOf("Search messages"));
  searchField_->setClearButtonEnabled(true);
  searchField_->setStyleSheet(QStringLiteral("QLineEdit { color: white; background: #1B2D40; border-radius: 8px; padding: 6px; }"));
  headerRow->addWidget(searchField_, 1);
  callButton_ = headerButton(icons::call, textOf("Call"), header);
  connect(callButton_, &QToolButton::clicked, this, [this] { controller_->makeCall(); });
  headerRow->addWidget(callButton_);
  searchButton_ = headerButton(icons::search, textOf("Search messages"), header);
  connect(searchButton_, &QToolButton::clicked, this, [this] { controller_->timeline().openSearch(); });
  headerRow->addWidget(searchButton_);
  editButton_ = headerButton(icons::edit, QString(), header);
  editButton_->setObjectName(QStringLiteral("contactPageEdit"));
  connect(editButton_, &QToolButton::clicked, this, &ContactDetailsScreen::showEditContactSheet);
  headerRow->addWidget(editButton_);
  menuButton_ = headerButton(icons::moreVert, textOf("Show menu"), header);
  menuButton_->setObjectName(QStringLiteral("contactPageMenuButton"));
  auto* menu = new QMenu(menuButton_);
  menu->setObjectName(QStringLiteral("contactPageMenu"));
  menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 40px; padding: 0 16px 0 8px; }"));
  QAction* sidebarEntry = menu->addAction(icons::icon(icons::photoLibrary, Qt::white, 18), QString());
  sidebarEntry->setObjectName(QStringLiteral("sidebar"));
  QAction* editEntry = menu->addAction(QString());
  editEntry->setObjectName(QStringLiteral("edit"));
  // Texts, icon and visibility are worked out at each opening, since the rights and the contact's
  // saved state can differ from the last time. With the right to read notes the first entry reads
  // "Media, Links, Notes" (in the user's language), otherwise it ends after the links.
  connect(menu, &QMenu::aboutToShow, this, [this, sidebarEntry, editEntry] {
    QStringList parts{textOf("Media"), textOf("Links")};
    if (sidebarState_ && sidebarState_->canReadNotes()) parts << textOf("Notes");
    sidebarEntry->setText(parts.join(QStringLiteral(", ")));
    const bool saved = controller_->isSavedContact();
    editEntry->setVisible(controller_->editor().canEditContact());
    editEntry->setIcon(icons::icon(saved ? icons::edit : icons::personAdd, Qt::white, 18));
    editEntry->setText(saved ? textOf("editContact") : textOf("Save Contact"));
  });
  // The focus is dropped before the drawer is asked to open, so that no field of the page behind
  // goes on taking keys.
  connect(sidebarEntry, &QAction::triggered, this, [this] {
    if (sidebarState_) sidebarState_->suppressComposerForSidebar();
    dropFocus();
    if (sidebarState_) sidebarState_->openSidebarDrawer();
  });
  connect(editEntry, &QAction::triggered, this, [this] {
    dropFocus();
    showEditContactSheet();
  });
  // The x offset is the button's width less the menu's: a button 40 wide and a menu 200 wide give
  // -160, which puts both right edges in line.
  connect(menuButton_, &QToolButton::clicked, menu, [button = menuButton_, menu] {
    // Below the button and ending under it: the button sits at the header's right end.
    menu->popup(button->mapToGlobal(QPoint(button->width() - menu->sizeHint().width(), button->height())));
  });
  headerRow->addWidget(menuButton_);
  outer->addWidget(header);

  // Body: the feed and composer, then the sidebar's place; on a wide window the dialer's recent activity
  // comes first.
  auto* bodyArea = new QWidget(this);
  auto* body = new QHBoxLayout(bodyArea);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  auto* feedArea = new QWidget(this);
  auto* column = new QVBoxLayout(feedArea);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  feedView_ = new ContactFeedView(*controller_, this);
  column->addWidget(feedView_, 1);
  // The banner stands right above the composer in the same column; refreshComposer() never shows
  // both.
  banner_ = new QLabel(this);
  banner_->setWordWrap(true);
  banner_->setContentsMargins(12, 8, 12, 8);
  banner_->setStyleSheet(QStringLiteral("color: white; background: #2A1C24; border-radius: 8px; margin: 4px 12px 8px 12px;"));
  column->addWidget(banner_);
  ChatFieldOptions options;
  options.rules = smsAttachmentRules();
  // The composer is a child widget, deleted by the QWidget base after this class's members, so it
  // outlives the controller. Its callback therefore holds a guarded pointer instead of `this`.
  QPointer<ContactDetailsController> target(controller_.get());
  // The answer comes from the length of the message list: 4 before and 5 after gives true, 4 and 4
  // gives false. The pointer is tested again after the wait because the page may have closed
  // meanwhile, which also gives false.
  options.onSend = [target](QString text, QList<ChatAttachmentModel> attachments) -> QCoro::Task<bool> {
    if (!target) co_return false;
    const int before = target->sms().smsMessages.size();
    co_await target->sms().sendMessageWithAttachments(text, attachments);
    co_return target && target->sms().smsMessages.size() > before;
  };
  composer_ = new ChatField(std::move(options), this);
  column->addWidget(composer_);
  // Files dropped anywhere over the feed or the composer are the composer's attachments.
  dropZone_ = new ChatAttachmentDropZone(feedArea, [this] { return composer_; }, this);
  body->addWidget(dropZone_, 1);
  sidebarSlot_ = new QWidget(this);
  sidebarSlot_->setObjectName(QStringLiteral("contactSidebarSlot"));
  sidebarSlot_->setAttribute(Qt::WA_StyledBackground, true);
  // The selector names the slot itself, so the background does not spread to the widgets of the
  // sidebar placed in it.
  sidebarSlot_->setStyleSheet(QStringLiteral("#contactSidebarSlot { background: #1B2D40; }"));
  // A fixed width: at the threshold of 780 the panel leaves at most 480 for the feed, and the feed
  // alone takes the stretch when the window grows.
  sidebarSlot_->setFixedWidth(300);
  sidebarLayout_ = new QVBoxLayout(sidebarSlot_);
  sidebarLayout_->setContentsMargins(0, 0, 0, 0);
  body->addWidget(sidebarSlot_);
  outer->addWidget(new DesktopCallHistoryShell(bodyArea, this), 1);
  drawer_ = new ContactEndDrawer(this);

  // The ports are filled before start(), so a focus or clearing asked for during the first loads
  // reaches the composer. They capture `this`, which is why the destructor empties them.
  controller_->ports.focusComposer = [this] { composer_->focusComposer(); };
  controller_->ports.clearComposer = [this] { composer_->clearComposer(); };
  // `textEdited` reports the user's typing only, so the clear() done when the search closes does
  // not come back to the timeline as a new query.
  connect(searchField_, &QLineEdit::textEdited, this, [this](const QString& text) { controller_->timeline().onSearchChanged(text); });
  auto& c = *controller_;
  watch(&c.contact, this, [this] { refreshHeader(); });
  // refreshHeader() runs first because it makes the field visible, and only then is the focus
  // given. On closing, the field is emptied so that the next search starts blank.
  watch(&c.timeline().isSearchOpen, this, [this] {
    refreshHeader();
    refreshComposer();
    if (controller_->timeline().isSearchOpen.value()) searchField_->setFocus();
    else searchField_->clear();
  });
  watch(&c.sms().senderEligibility, this, [this] { refreshComposer(); });
  // The conversation may be unknown when the page is built, or change with the contact; the scope
  // is told each time the id changes.
  watch(&c.sms().smsChatId, this, [this] { scope_->setConversation(conversationOf(*controller_)); });
  // Another contact, or another search, starts again at the newest rows.
  watch(&c.contact, this, [this] { feedView_->startAtNewest(); });
  watch(&c.timeline().searchQuery, this, [this] { feedView_->startAtNewest(); });
  // The feed is rebuilt from the state as a whole, whichever of these sources changed. A source
  // that alters what a row shows has to be added to this list, or its change stays unseen until
  // another one fires.
  for (const ObservableBase* source : std::initializer_list<const ObservableBase*>{
           &c.timeline().activity, &c.timeline().isLoadingActivity, &c.timeline().searchQuery, &c.timeline().isSearchOpen, &c.voicemails().transcribing})
    watch(source, this, [this] { feedView_->rebuild(); });
  // The widgets are brought in line with the controller's present state by direct calls, before
  // start() sets anything in motion.
  refreshHeader();
  refreshComposer();
  feedView_->rebuild();
  c.start();
}

// The body runs while `controller_` still exists, as members are destroyed after it. Both the
// scope's last call and the emptying of the ports rely on that.
ContactDetailsScreen::~ContactDetailsScreen() {
  // The scope lets its conversation go while the controller still stands to hear it.
  delete scope_;
  controller_->ports.focusComposer = nullptr;
  controller_->ports.clearComposer = nullptr;
}

// Can be called again with another sidebar: the reset forgets the form last built, so
// placeSidebar() builds the new one even if the width has not changed. `state` must not be null.
void ContactDetailsScreen::setSidebar(ContactSidebarState* state, std::function<QWidget*(bool drawer)> make) {
  sidebarState_ = state;
  makeSidebar_ = std::move(make);
  sidebarInDrawer_.reset();
  // The state is owned elsewhere, so its three callbacks hold the drawer by guarded pointer:
  // without a drawer, opening and closing do nothing and `isOpen` answers false.
  QPointer<ContactEndDrawer> drawer(drawer_);
  state->attachDrawer({.open = [drawer] { if (drawer) drawer->openDrawer(); },
                       .close = [drawer] { if (drawer) drawer->closeDrawer(); },
                       .isOpen = [drawer] { return drawer && drawer->isOpen(); }});
  connect(drawer_, &ContactEndDrawer::openChanged, state, &ContactSidebarState::onSidebarDrawerChanged);
  // While the drawer is open (or opening) the composer behind it takes no keyboard focus.
  const Qt::FocusPolicy usual = composer_->editor()->focusPolicy();
  watch(&state->isSidebarDrawerOpen, this, [this, state, usual] {
    composer_->editor()->setFocusPolicy(state->isSidebarDrawerOpen() ? Qt::NoFocus : usual);
  });
  // The drawer is attached and connected by now, so a closing done here is reported to the state.
  // The header follows because its menu button appears only once there is a sidebar state.
  placeSidebar();
  refreshHeader();
}

// Builds the sidebar's view only when the layout changes form. The optional starts empty and
// equals neither value, so the first call always builds: at 800 wide it becomes false (panel), a
// resize to 900 changes nothing, and one to 700 makes it true and builds the drawer's form.
void ContactDetailsScreen::placeSidebar() {
  const bool wide = isWideLayout();
  sidebarSlot_->setVisible(wide);
  // The drawer belongs to the narrow layout only.
  if (wide) drawer_->closeDrawer();
  if (!makeSidebar_ || sidebarInDrawer_ == !wide) return;
  sidebarInDrawer_ = !wide;
  // Both places are emptied before the new view is made, so two views over the same state never
  // exist together. The layout item does not own its widget, hence the two deletes.
  while (QLayoutItem* item = sidebarLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  drawer_->setContent(nullptr);
  QWidget* view = makeSidebar_(!wide);
  if (wide) sidebarLayout_->addWidget(view);
  else drawer_->setContent(view);
}

// `isEmbedded` is asked anew at each back(), as its answer can change while the page stands. An
// empty function counts as not embedded.
void ContactDetailsScreen::setEmbedded(std::function<bool()> isEmbedded, std::function<void()> closeEmbedded) {
  isEmbedded_ = std::move(isEmbedded);
  closeEmbedded_ = std::move(closeEmbedded);
  refreshHeader();
}

// One step at a time: in an embedded page with the search open, the first press closes the search
// and the second closes the pane.
void ContactDetailsScreen::back() {
  if (controller_->timeline().isSearchOpen.value()) {
    controller_->timeline().closeSearch();
    return;
  }
  // In the shell's tab body there is no page of ours to pop: the shell itself would go.
  if (isEmbedded()) {
    if (closeEmbedded_) closeEmbedded_();
    return;
  }
  goBack();
}

// A saved contact goes to the sheet whole; otherwise only number and name are prefilled. For an
// unsaved number 5550 whose name is also "5550", the name is left blank for the user to fill in.
void ContactDetailsScreen::showEditContactSheet() {
  const ContactModel& contact = controller_->contact.value();
  ContactFormInput input;
  if (controller_->isSavedContact()) {
    input.contact = contact;
  } else {
    input.prefilledPhone = contact.phoneNumber;
    // A number shown under its own number as name is not a name worth keeping.
    if (contact.name.trimmed() != contact.phoneNumber.trimmed()) input.prefilledName = contact.name;
  }
  // The sheet's callback can be called after the page has closed; the guarded pointer then makes
  // the save answer false.
  QPointer<ContactDetailsController> target(controller_.get());
  ContactFormSheet::show(std::move(input), &controller_->editor().isSavingContact, [target](QString name, QString phone) {
    return saveFromSheet(target, std::move(name), std::move(phone));
  });
}

// Derives the whole header from search, contact and width, so it can be called at any time and in
// any order. With the name "Front desk" and number 5550, a page 700 wide shows both, one 800 wide
// only the name. A blank name puts the number in the title and hides the subtitle, so the number
// never appears twice.
void ContactDetailsScreen::refreshHeader() {
  const bool searching = controller_->timeline().isSearchOpen.value();
  const ContactModel& contact = controller_->contact.value();
  const QString name = contact.name.trimmed(), number = contact.phoneNumber.trimmed();
  title_->setText(name.isEmpty() ? number : name);
  const bool showNumber = !isWideLayout() && !name.isEmpty() && !number.isEmpty() && name != number;
  subtitle_->setText(number);
  subtitle_->setVisible(!searching && showNumber);
  title_->setAlignment(isWideLayout() ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
  title_->setVisible(!searching);
  searchField_->setVisible(searching);
  searchButton_->setVisible(!searching);
  callButton_->setVisible(!searching && !isWideLayout());
  // Wide and narrow layouts offer different actions: the menu and call buttons belong to the
  // narrow one, the edit button to the wide one, where the sidebar is already in view.
  menuButton_->setVisible(!searching && !isWideLayout() && sidebarState_);
  editButton_->setVisible(!searching && isWideLayout() && controller_->editor().canEditContact());
}

// Outside a search exactly one of banner and composer is visible, depending on whether there is a
// reason not to send; during a search both are hidden.
void ContactDetailsScreen::refreshComposer() {
  const bool searching = controller_->timeline().isSearchOpen.value();
  const auto reason = controller_->sms().smsSendBlockedReason();
  banner_->setText(reason.value_or(QString()));
  banner_->setVisible(!searching && reason.has_value());
  composer_->setVisible(!searching && !reason.has_value());
  dropZone_->setDropsEnabled(!searching);
}

QWidget* ContactDetailsScreen::feed() const { return feedView_->feed(); }
QScrollArea* ContactDetailsScreen::feedScroll() const { return feedView_; }
int ContactDetailsScreen::madeRows() const { return feedView_->madeRows(); }
int ContactDetailsScreen::feedRowCount() const { return feedView_->rowCount(); }
bool ContactDetailsScreen::hasOlderRows() const { return feedView_->hasOlderRows(); }
void ContactDetailsScreen::showOlderRows() { feedView_->showOlderRows(); }
// The page size is declared in both classes; the build stops if one is changed without the other.
static_assert(ContactDetailsScreen::kFeedPage == ContactFeedView::kPage);

// The drawer is in no layout, so its size has to follow the page by hand. The header is refreshed
// too, as crossing the wide threshold swaps its buttons.
void ContactDetailsScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  drawer_->setGeometry(rect());
  placeSidebar();
  refreshHeader();
}

void ContactDetailsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first showing counts: hiding the page and showing it again does not apply the route's
  // composer focus a second time.
  if (!readied_) {
    readied_ = true;
    controller_->onReady();
  }
}

}  // namespace tolvane

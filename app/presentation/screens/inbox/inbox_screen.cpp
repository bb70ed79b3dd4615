/*
 * Builds one of two pages over a shared controller: the chats section hands its list to a panel,
 * while the messages section builds and updates its own. For messages, a list revision leads to
 * rebuildRows or updateRows, which reconcile the row widgets with the controller's list and end in
 * renderListState. Search text is written to the controller and comes back through a watch that
 * hides or shows rows. The first show starts loading, and scrolling near the end asks for the next
 * page.
 */
#include "presentation/screens/inbox/inbox_screen.h"

#include "core/locales/translate.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/navigation/routes.h"
#include "core/utils/timezone_utils.h"
#include "presentation/screens/conversations/call_history_shell.h"
#include "presentation/screens/inbox/inbox_chats_panel.h"
#include "presentation/screens/inbox/inbox_controller.h"
#include "presentation/widgets/message_tile.h"
#include "presentation/screens/inbox/new_chat_sheets.h"
#include "presentation/screens/inbox/sms_sender_ineligible_banner.h"
#include "presentation/theme/density_watch.h"
#include "presentation/theme/icons.h"
#include "presentation/widgets/app_action_button.h"
#include "presentation/widgets/app_scrollbar.h"
#include "presentation/widgets/did_selector/did_selector_field.h"
#include "presentation/widgets/empty_content.h"
#include "presentation/widgets/nav_appbar.h"
#include "presentation/widgets/pull_to_refresh.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tolvane {

InboxScreen::InboxScreen(InboxController& controller, std::function<void()> openDrawer, QWidget* parent)
    : InboxScreen(controller, InboxSection::messages, std::move(openDrawer), parent) {}

InboxScreen::InboxScreen(InboxController& controller, InboxSection section, std::function<void()> openDrawer,
                         QWidget* parent)
    : QWidget(parent), controller_(controller), section_(section) {
  setObjectName(section == InboxSection::chats ? QStringLiteral("inboxChatsScreen") : QStringLiteral("inboxScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  appBar_ = new NavAppbar({.onMenuTap = [openDrawer] { if (openDrawer) openDrawer(); },
                           .onSearch = [this](const QString& text) { controller_.searchQuery.set(text); },
                           .onProfileTap = [] { goTo(Routes::profile); }},
                          this);
  appBar_->searchField()->setObjectName(QStringLiteral("inboxSearch"));
  outer->addWidget(appBar_);
  pages_ = new QStackedWidget(this);
  outer->addWidget(pages_, 1);
  // SMS tiles carry the compact flag in their content, so a density change makes those rows anew,
  // while the chats panel is told the new value and handles it itself. A change that leaves
  // compact as it was is ignored.
  auto* density = new DensityWatch(this, [this](DesktopDensity d) {
    if (d.compact == compact_) return;
    compact_ = d.compact;
    if (chatsPanel_) chatsPanel_->setCompact(compact_);
    else rebuildRows();
  });
  // Set before either body is built, because both read it during construction.
  compact_ = density->density().compact;
  // From here on a non-null chatsPanel_ marks the chats section. The SMS widgets then stay null,
  // so methods reachable from both sections test the panel or the section before using them.
  if (section == InboxSection::chats) chatsPanel_ = new InboxChatsPanel(controller_, compact_);
  QWidget* body = chatsPanel_ ? chatsPanel_ : buildMessagesBody();
  pages_->addWidget(new DesktopCallHistoryShell(body));
  buildActionButton();
  // Typing sets the query, which leads back here with equal text. The comparison then skips
  // setText, which would move the cursor to the end in the middle of an edit. A query set
  // elsewhere is copied into the field.
  watch(&controller_.searchQuery, this, [this] {
    if (appBar_->searchField()->text() != controller_.searchQuery())
      appBar_->searchField()->setText(controller_.searchQuery());
    applySearch();
  });
}

QWidget* InboxScreen::buildMessagesBody() {
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 8, 0, 0);
  layout->setSpacing(0);
  // Left empty here; refreshHeader puts the line selector in it once a line is chosen.
  lineHost_ = new QVBoxLayout;
  lineHost_->setContentsMargins(12, 0, 12, 0);
  layout->addLayout(lineHost_);
  banner_ = new SmsSenderIneligibleBanner(QString(), QMargins(12, 8, 12, 8), false, body);
  layout->addWidget(banner_);

  listHost_ = new QWidget;
  listLayout_ = new QVBoxLayout(listHost_);
  listLayout_->setSpacing(0);
  listLayout_->setContentsMargins(DesktopDensity{.compact = compact_}.listPadding());
  status_ = new QLabel(listHost_);
  status_->setAlignment(Qt::AlignCenter);
  status_->setStyleSheet(QStringLiteral("color:#7A8194;"));
  // The label, the spacing and the stretch stay behind the rows, because rows are inserted from
  // index 0 up. With 3 rows the label is item 3.
  listLayout_->addWidget(status_);
  // 56 + 24 = 80 pixels, so the last row can be scrolled clear of the floating button.
  listLayout_->addSpacing(kInboxButtonSize + kInboxButtonMargin);
  listLayout_->addStretch(1);
  scroll_ = inboxTransparentScroll(listHost_);
  scroll_->setObjectName(QStringLiteral("inboxList"));
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &InboxScreen::onScrolled);
  onPullPastTop(scroll_, [this] { controller_.refreshConversations(); });
  listArea_ = new AppScrollbar(scroll_, body);
  layout->addWidget(listArea_, 1);

  empty_ = new EmptyContent({.title = textOf("No conversations yet"),
                             .onRefresh = [this] { controller_.refreshConversations(); },
                             .icon = icons::sms},
                            body);
  empty_->setObjectName(QStringLiteral("inboxEmpty"));
  layout->addWidget(empty_, 1);
  // The line host, the banner, the list area and the empty state are items 0 to 3, so the index is
  // 4 and a failure panel lands after them. Adding an item above this line shifts the index along;
  // inserting one later would not.
  failure_ = {.layout = layout, .index = layout->count()};

  auto* page = new QWidget;
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  pageLayout->addWidget(body);
  watch(&controller_.conversationListRevision, this, [this] {
    const ConversationListChange& change = controller_.conversationListChange();
    if (change.wholeList) rebuildRows();
    else updateRows(change.ids);
  });
  // Every row is made anew, since updateRows with no ids would leave the titles of listed rows as
  // they were.
  watch(&controller_.contacts, this, [this] { rebuildRows(); });
  watch(&controller_.selectedDid, this, [this] { refreshHeader(); });
  watch(&controller_.senderEligibility, this, [this] { refreshHeader(); });
  // Both calls need the widgets built above: renderListState uses the label, the list area, the
  // empty state and the failure panel.
  refreshHeader();
  rebuildRows();
  return page;
}

void InboxScreen::buildActionButton() {
  const bool chats = section_ == InboxSection::chats;
  fab_ = new AppActionButton(chats ? textOf("New Chat") : QStringLiteral("Text"), icons::add, kInboxButtonSize, this);
  fab_->setObjectName(chats ? QStringLiteral("inboxNewChat") : QStringLiteral("inboxNewMessage"));
  if (chats) {
    connect(fab_, &QAbstractButton::clicked, this, [this] { showNewChatOptions(controller_); });
    watch(&controller_.chats().isLoadingOrgUsers, fab_,
          [this] { fab_->setLoading(controller_.chats().isLoadingOrgUsers()); });
  } else {
    // The sheet refuses with the reason while sending is blocked, and loads the contacts it needs.
    connect(fab_, &QAbstractButton::clicked, this, [this] { showQuickMessageSheet(&controller_); });
  }
  placeActionButton();
}

// The button sits in no layout, so its place is computed here and again on every resize. In a page
// of 400 by 700 with a size hint of 120 by 56, it goes to x = 400 - 120 - 24 = 256 and y = 700 -
// 56 - 24 = 620. Raising it keeps it above the pages.
void InboxScreen::placeActionButton() {
  if (!fab_) return;
  const QSize size = fab_->sizeHint();
  fab_->setGeometry(width() - size.width() - kInboxButtonMargin, height() - size.height() - kInboxButtonMargin, size.width(),
                    size.height());
  fab_->raise();
}

void InboxScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeActionButton();
}

void InboxScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Loading is started on the first show only; returning to the page keeps what is there.
  if (prepared_) return;
  prepared_ = true;
  if (section_ == InboxSection::chats) {
    controller_.chats().ensureLoaded();
    return;
  }
  controller_.prepareMessagesTab();
  // Asks for the list only if it is neither loaded nor being loaded after the preparation above,
  // which avoids a second request for the same page.
  if (!controller_.conversations() && !controller_.isLoadingPage()) controller_.refreshConversations();
}

// Makes the line selector anew on each call and leaves it out while no line is chosen. Choosing a
// line in the selector can lead back here through selectedDid, so the old field is deleted later,
// not while its own callback may be running.
void InboxScreen::refreshHeader() {
  const auto& line = controller_.selectedDid();
  if (lineField_) {
    lineHost_->removeWidget(lineField_);
    lineField_->deleteLater();
    lineField_ = nullptr;
  }
  if (line) {
    lineField_ = new DidSelectorField(*line, [this](DidModel chosen) { controller_.selectDid(chosen); },
                                      DidSelectorMode{.offerFaxOnlyLines = false}, DidSelectorSource::fromAuth(), this);
    lineField_->setObjectName(QStringLiteral("inboxLine"));
    lineHost_->addWidget(lineField_);
  }
  const auto reason = controller_.smsSendBlockedReason();
  banner_->setVisible(reason.has_value());
  banner_->setReason(reason.value_or(QString()));
}

// The single source of an SMS tile's content, for new and refreshed rows alike. A conversation
// without a last message or its time leaves the subtitle or the time at its default.
MessageTile::Content InboxScreen::smsContent(const SmsModel& conversation, HoverListCardPosition position) const {
  MessageTile::Content content;
  content.title = controller_.titleOf(conversation);
  if (conversation.lastMessage) content.subtitle = conversation.lastMessage->previewText();
  if (conversation.lastMessageAt)
    content.time = UserTimezoneDateTime::toUserDisplayDateTimeCompact(conversation.lastMessageAt->toQDateTime());
  content.unreadCount = int(conversation.userUnreadCount(controller_.currentUserId()));
  content.position = position;
  content.compact = compact_;
  return content;
}

InboxRow InboxScreen::makeSmsRow(const SmsModel& conversation, HoverListCardPosition position) {
  const qint64 id = conversation.id;
  // The tap finds the conversation as it is then: the row outlives the version it was made from.
  auto* tile = new MessageTile(smsContent(conversation, position), [this, id] {
    for (const SmsModel& listed : controller_.conversations().value_or(QList<SmsModel>{}))
      if (listed.id == id) return controller_.openConversation(listed);
  }, listHost_);
  tile->setProperty("conversationId", id);
  InboxRow row{.id = id, .frame = tile, .tile = tile, .title = tile->content().title};
  // Applies the current search at once, so a conversation arriving during a search does not appear
  // unless it matches.
  showIfMatches(row, conversation);
  return row;
}

// Dropping the rows first leaves updateRows nothing to keep, so every listed conversation gets a
// new tile and the empty set of changed ids is enough. The margins are read again because they
// depend on compact_.
void InboxScreen::rebuildRows() {
  if (section_ != InboxSection::messages) return;
  dropInboxRows(listLayout_, rows_);
  listLayout_->setContentsMargins(DesktopDensity{.compact = compact_}.listPadding());
  updateRows({});
}

// Example: rows 7, 8, 9 are shown, the list is now 9, 7, 8 and changed holds 9. Row 9 gets new
// content and moves to index 0; rows 7 and 8 keep their widgets and content, and at most their
// card position is updated. A list that is not loaded counts as empty, so its rows are dropped.
void InboxScreen::updateRows(const QSet<qint64>& changed) {
  if (section_ != InboxSection::messages) return;
  const QList<SmsModel> list = controller_.conversations().value_or(QList<SmsModel>{});
  const auto make = [this](const SmsModel& conversation, HoverListCardPosition position) {
    return makeSmsRow(conversation, position);
  };
  const auto refresh = [this, &changed](InboxRow& row, const SmsModel& conversation,
                                       HoverListCardPosition position) {
    // An unchanged conversation also keeps its saved title and its visibility, so a row hidden by
    // the search stays hidden.
    if (!changed.contains(row.id)) return moveInboxRowCard(row, position);
    row.tile->setContent(smsContent(conversation, position));
    row.title = row.tile->content().title;
    showIfMatches(row, conversation);
  };
  rows_ = keepInboxRows(rows_, list, listLayout_, make, refresh);
  renderListState();
}

// Chooses between three views. Loaded, empty and without an error shows the empty state; not
// loaded with an error shows the failure panel; anything else shows the list area. There the label
// reads as loading before the first page, and carries the error below the rows when a later load
// failed.
void InboxScreen::renderListState() {
  const auto& items = controller_.conversations();
  const bool loaded = items.has_value();
  const QString& error = controller_.lastError();
  const bool showEmpty = loaded && items->isEmpty() && error.isEmpty();
  // Nothing loaded and the load failed: the reason and a way to ask again, never an empty list.
  const bool failed = !loaded && !error.isEmpty();
  empty_->setVisible(showEmpty);
  listArea_->setVisible(!showEmpty && !failed);
  failure_.show(failed ? error : QString(), [this] { controller_.refreshConversations(); });
  if (!loaded) status_->setText(error.isEmpty() ? textOf("Loading...") : QString());
  else status_->setText(error);
  status_->setVisible(!status_->text().isEmpty() || controller_.isLoadingPage());
}

QWidget* InboxScreen::failureState() const { return chatsPanel_ ? chatsPanel_->failureState() : failure_.panel; }

QString InboxScreen::rowsFailure() const {
  if (chatsPanel_) return chatsPanel_->rowsFailure();
  // isHidden reads the label's own state, so the answer does not depend on whether the page is on
  // screen.
  return status_ && !status_->isHidden() ? status_->text() : QString();
}

// A row that does not match is hidden but stays in the layout and in rows_, so row indexes keep
// matching the controller's list.
void InboxScreen::showIfMatches(const InboxRow& row, const SmsModel& conversation) {
  row.tile->setVisible(InboxController::matchesSearch(conversation, row.title, controller_.searchQuery()));
}

void InboxScreen::applySearch() {
  if (chatsPanel_) return chatsPanel_->applySearch();
  const auto& items = controller_.conversations();
  if (!items) return;
  // Pairs rows and conversations by index, which works because keepInboxRows returns one row per
  // item in list order. Both bounds are tested in case the lengths differ when the query changes.
  for (int i = 0; i < rows_.size() && i < items->size(); ++i) showIfMatches(rows_[i], (*items)[i]);
}

QList<QWidget*> InboxScreen::rows() const {
  QList<QWidget*> all;
  for (const InboxRow& row : rows_) all << row.tile;
  return all;
}

QList<MessageTile*> InboxScreen::chatRows() const {
  return chatsPanel_ ? chatsPanel_->rows() : QList<MessageTile*>{};
}

QList<MessageTile*> InboxScreen::shownChatRows() const {
  return chatsPanel_ ? chatsPanel_->shownRows() : QList<MessageTile*>{};
}

bool InboxScreen::showsPlaceholder() const { return chatsPanel_ && chatsPanel_->showsPlaceholder(); }

// Starts 40 pixels before the end: with a maximum of 1000, any value from 960 up asks for the next
// page. Each scroll step in that range calls again.
void InboxScreen::onScrolled(int value) {
  if (value >= scroll_->verticalScrollBar()->maximum() - 40) controller_.loadNextPage();
}

}  // namespace tolvane

#include "presentation/screens/inbox/inbox_screen.h"

#include "core/locales/translate.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/navigation/routes.h"
#include "core/utils/timezone_utils.h"
#include "presentation/screens/conversations/call_history_shell.h"
#include "presentation/screens/inbox/inbox_controller.h"
#include "presentation/widgets/message_tile.h"
#include "presentation/screens/inbox/new_chat_sheets.h"
#include "presentation/screens/inbox/sms_sender_ineligible_banner.h"
#include "presentation/theme/density_watch.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/app_action_button.h"
#include "presentation/widgets/app_scrollbar.h"
#include "presentation/widgets/did_selector/did_selector_field.h"
#include "presentation/widgets/empty_content.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/nav_appbar.h"
#include "presentation/widgets/pull_to_refresh.h"
#include "presentation/widgets/shimmering_loader.h"
#include "presentation/widgets/tween.h"

#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tolvane {
namespace {

constexpr int kFoldMs = 250;
constexpr int kButtonMargin = 24;

QScrollArea* transparentScroll(QWidget* content) {
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  scroll->setWidget(content);
  return scroll;
}

QString chatPreview(const TeamChatModel& chat) {
  if (!chat.lastMessage) return QString();
  const QString preview = chat.lastMessage->previewText();
  return preview.isEmpty() ? chat.lastMessage->body : preview;
}

}  // namespace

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
  auto* density = new DensityWatch(this, [this](DesktopDensity d) {
    if (d.compact == compact_) return;
    compact_ = d.compact;
    if (section_ == InboxSection::chats) rebuildChatRows();
    else rebuildRows();
  });
  compact_ = density->density().compact;
  QWidget* body = section == InboxSection::chats ? buildChatsBody() : buildMessagesBody();
  pages_->addWidget(new DesktopCallHistoryShell(body));
  buildActionButton();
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
  listLayout_->addWidget(status_);
  listLayout_->addSpacing(56 + kButtonMargin);
  listLayout_->addStretch(1);
  scroll_ = transparentScroll(listHost_);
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
  watch(&controller_.contacts, this, [this] { rebuildRows(); });
  watch(&controller_.selectedDid, this, [this] { refreshHeader(); });
  watch(&controller_.senderEligibility, this, [this] { refreshHeader(); });
  refreshHeader();
  rebuildRows();
  return page;
}

QWidget* InboxScreen::buildChatsBody() {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setSpacing(0);
  column->setContentsMargins(DesktopDensity{.compact = compact_}.listPadding());
  chatsPlaceholder_ = new ShimmeringLoader(0, 12, QColor(), content);
  chatsPlaceholder_->setObjectName(QStringLiteral("inboxChatsLoading"));
  column->addWidget(chatsPlaceholder_, 1);
  // The panel's line is the message: it carries no title of its own.
  chatsEmpty_ = new EmptyContent({.subtitle = textOf("No conversations yet"),
                                  .onRefresh = [this] { controller_.chats().refresh(); },
                                  .icon = icons::chatBubble},
                                 content);
  chatsEmpty_->setObjectName(QStringLiteral("inboxChatsEmpty"));
  column->addWidget(chatsEmpty_, 1);
  chatsFailure_ = {.layout = column, .index = column->count()};
  chatColumn_ = new QVBoxLayout;
  chatColumn_->setSpacing(0);
  column->addLayout(chatColumn_);
  chatsStatus_ = new QLabel(content);
  chatsStatus_->setObjectName(QStringLiteral("inboxChatsStatus"));
  chatsStatus_->setTextFormat(Qt::PlainText);
  chatsStatus_->setWordWrap(true);
  chatsStatus_->setAlignment(Qt::AlignCenter);
  chatsStatus_->setStyleSheet(QStringLiteral("color:#7A8194;"));
  chatsStatus_->hide();
  column->addWidget(chatsStatus_);
  chatsSpinner_ = new Loader(24, palette::accent(), content);
  chatsSpinner_->setObjectName(QStringLiteral("inboxChatsPageLoading"));
  column->addWidget(chatsSpinner_, 0, Qt::AlignHCenter);
  column->addSpacing(56 + kButtonMargin);
  column->addStretch(0);
  auto* scroll = transparentScroll(content);
  scroll->setObjectName(QStringLiteral("inboxChatsList"));
  onPullPastTop(scroll, [this] { controller_.chats().refresh(); });
  QScrollBar* bar = scroll->verticalScrollBar();
  const auto nearEnd = [this, bar] {
    if (bar->value() >= bar->maximum() - 200) controller_.chats().loadMore();
  };
  connect(bar, &QScrollBar::valueChanged, this, nearEnd);
  connect(bar, &QScrollBar::rangeChanged, this, nearEnd);
  auto* area = new QWidget;
  auto* areaColumn = new QVBoxLayout(area);
  areaColumn->setContentsMargins(0, 0, 0, 0);
  areaColumn->addWidget(new AppScrollbar(scroll, area), 1);
  watch(&controller_.chats().list, this, [this] {
    const ConversationListChange& change = controller_.chats().change();
    if (change.wholeList) rebuildChatRows();
    else updateChatRows(change.ids);
  });
  watch(&controller_.chats().isLoading, this, [this] { renderChatState(); });
  watch(&controller_.chats().error, this, [this] { renderChatState(); });
  rebuildChatRows();
  return area;
}

void InboxScreen::buildActionButton() {
  const bool chats = section_ == InboxSection::chats;
  fab_ = new AppActionButton(chats ? textOf("New Chat") : QStringLiteral("Text"), icons::add, 56, this);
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

void InboxScreen::placeActionButton() {
  if (!fab_) return;
  const QSize size = fab_->sizeHint();
  fab_->setGeometry(width() - size.width() - kButtonMargin, height() - size.height() - kButtonMargin, size.width(),
                    size.height());
  fab_->raise();
}

void InboxScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeActionButton();
}

void InboxScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (prepared_) return;
  prepared_ = true;
  if (section_ == InboxSection::chats) {
    controller_.chats().ensureLoaded();
    return;
  }
  controller_.prepareMessagesTab();
  if (!controller_.conversations() && !controller_.isLoadingPage()) controller_.refreshConversations();
}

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

template <typename Item, typename Make, typename Refresh>
QList<InboxScreen::Row> InboxScreen::keepRows(const QList<Row>& shown, const QList<Item>& items, QBoxLayout* layout,
                                              Make make, Refresh refresh) {
  QMultiHash<qint64, qsizetype> shownAt;
  shownAt.reserve(shown.size());
  for (qsizetype i = 0; i < shown.size(); ++i) shownAt.insert(shown[i].id, i);
  QList<Row> rows;
  rows.reserve(items.size());
  const int count = int(items.size());
  for (int i = 0; i < count; ++i) {
    const HoverListCardPosition position = cardPositionOf(i, count);
    const auto found = shownAt.find(items[i].id);
    if (found == shownAt.end()) {
      rows << make(items[i], position);
      layout->insertWidget(i, rows.last().frame);
      continue;
    }
    Row row = shown[found.value()];
    shownAt.erase(found);
    refresh(row, items[i], position);
    // The rows before this one are in place already, so this row is here or further down: moving only the
    // rows out of place moves one row for a conversation that rose to the top.
    const QLayoutItem* here = layout->itemAt(i);
    if (!here || here->widget() != row.frame) {
      layout->removeWidget(row.frame);
      layout->insertWidget(i, row.frame);
    }
    rows << row;
  }
  QList<Row> gone;
  for (const qsizetype at : std::as_const(shownAt)) gone << shown[at];
  dropRows(layout, gone);
  return rows;
}

void InboxScreen::dropRows(QBoxLayout* layout, QList<Row>& rows) {
  for (const Row& row : rows) {
    layout->removeWidget(row.frame);
    row.frame->hide();
    row.frame->deleteLater();
  }
  rows.clear();
}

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

InboxScreen::Row InboxScreen::makeSmsRow(const SmsModel& conversation, HoverListCardPosition position) {
  const qint64 id = conversation.id;
  // The tap finds the conversation as it is then: the row outlives the version it was made from.
  auto* tile = new MessageTile(smsContent(conversation, position), [this, id] {
    for (const SmsModel& listed : controller_.conversations().value_or(QList<SmsModel>{}))
      if (listed.id == id) return controller_.openConversation(listed);
  }, listHost_);
  tile->setProperty("conversationId", id);
  Row row{.id = id, .frame = tile, .tile = tile, .title = tile->content().title};
  showIfMatches(row, conversation);
  return row;
}

void InboxScreen::rebuildRows() {
  if (section_ != InboxSection::messages) return;
  dropRows(listLayout_, rows_);
  listLayout_->setContentsMargins(DesktopDensity{.compact = compact_}.listPadding());
  updateRows({});
}

void InboxScreen::updateRows(const QSet<qint64>& changed) {
  if (section_ != InboxSection::messages) return;
  const QList<SmsModel> list = controller_.conversations().value_or(QList<SmsModel>{});
  const auto make = [this](const SmsModel& conversation, HoverListCardPosition position) {
    return makeSmsRow(conversation, position);
  };
  const auto refresh = [this, &changed](Row& row, const SmsModel& conversation, HoverListCardPosition position) {
    if (changed.contains(row.id)) {
      row.tile->setContent(smsContent(conversation, position));
      row.title = row.tile->content().title;
      showIfMatches(row, conversation);
    } else if (row.tile->content().position != position) {
      MessageTile::Content moved = row.tile->content();
      moved.position = position;
      row.tile->setContent(moved);
    }
  };
  rows_ = keepRows(rows_, list, listLayout_, make, refresh);
  renderListState();
}

void InboxScreen::renderListState() {
  const auto& items = controller_.conversations();
  const bool loaded = items.has_value();
  const QString& error = controller_.lastError();
  const bool showEmpty = loaded && items->isEmpty() && error.isEmpty();
  // Nothing loaded and the load failed: the reason and a way to ask again, never an empty list.
  const bool failed = !loaded && !error.isEmpty();
  empty_->setVisible(showEmpty);
  listArea_->setVisible(!showEmpty && !failed);
  showFailure(failure_, failed ? error : QString(), [this] { controller_.refreshConversations(); });
  if (!loaded) status_->setText(error.isEmpty() ? textOf("Loading...") : QString());
  else status_->setText(error);
  status_->setVisible(!status_->text().isEmpty() || controller_.isLoadingPage());
}

void InboxScreen::showFailure(FailurePanel& failure, const QString& reason, const std::function<void()>& retry) {
  if (failure.panel && failure.reason == reason) return;
  if (failure.panel) {
    failure.layout->removeWidget(failure.panel);
    failure.panel->hide();
    failure.panel->deleteLater();
    failure.panel = nullptr;
  }
  failure.reason = reason;
  if (reason.isEmpty()) return;
  auto* panel = new EmptyContent({.subtitle = reason, .onRefresh = retry, .icon = icons::error,
                                  .iconColor = palette::error()},
                                 failure.layout->parentWidget());
  panel->setObjectName(QStringLiteral("inboxListFailure"));
  failure.layout->insertWidget(failure.index, panel, 1);
  failure.panel = panel;
}

QWidget* InboxScreen::failureState() const {
  const FailurePanel& failure = section_ == InboxSection::chats ? chatsFailure_ : failure_;
  return failure.panel;
}

QString InboxScreen::rowsFailure() const {
  const QLabel* status = section_ == InboxSection::chats ? chatsStatus_ : status_;
  return status && !status->isHidden() ? status->text() : QString();
}

MessageTile::Content InboxScreen::chatContent(const TeamChatModel& chat, HoverListCardPosition position) const {
  const auto me = controller_.currentUserId();
  MessageTile::Content content;
  content.title = chat.conversationTitle(me);
  if (chat.lastMessage) content.subtitle = chat.lastMessage->previewText();
  if (chat.lastMessageAt)
    content.time = UserTimezoneDateTime::toUserDisplayDateTimeCompact(chat.lastMessageAt->toQDateTime());
  content.unreadCount = int(chat.currentUserUnreadCount(me));
  content.isGroup = chat.isGroup;
  content.position = position;
  content.compact = compact_;
  return content;
}

InboxScreen::Row InboxScreen::makeChatRow(const TeamChatModel& chat, HoverListCardPosition position) {
  // The frame folds the row away when the search leaves it out; the row stays in the list.
  auto* frame = new QWidget;
  auto* frameColumn = new QVBoxLayout(frame);
  frameColumn->setContentsMargins(0, 0, 0, 0);
  const qint64 id = chat.id;
  auto* tile = new MessageTile(chatContent(chat, position), [this, id] {
    for (const TeamChatModel& listed : controller_.chats().list().value_or(QList<TeamChatModel>{}))
      if (listed.id == id) return controller_.chats().open(listed);
  }, frame);
  tile->setProperty("chatId", id);
  frameColumn->addWidget(tile);
  auto* fold = new Tween(1, kFoldMs, QEasingCurve::OutCubic, [frame, tile](double v) {
    frame->setMaximumHeight(v >= 1 ? QWIDGETSIZE_MAX : static_cast<int>(tile->sizeHint().height() * v));
    frame->setVisible(v > 0);
  }, frame);
  Row row{.id = id, .frame = frame, .tile = tile, .fold = fold, .title = tile->content().title.toLower(),
          .preview = chatPreview(chat).toLower()};
  foldIfNotMatching(row, controller_.searchQuery().toLower());
  return row;
}

void InboxScreen::rebuildChatRows() {
  if (section_ != InboxSection::chats) return;
  dropRows(chatColumn_, chatRows_);
  updateChatRows({});
}

void InboxScreen::updateChatRows(const QSet<qint64>& changed) {
  if (section_ != InboxSection::chats) return;
  const QList<TeamChatModel> chats = controller_.chats().list().value_or(QList<TeamChatModel>{});
  const auto make = [this](const TeamChatModel& chat, HoverListCardPosition position) {
    return makeChatRow(chat, position);
  };
  const auto refresh = [this, &changed](Row& row, const TeamChatModel& chat, HoverListCardPosition position) {
    if (changed.contains(row.id)) {
      row.tile->setContent(chatContent(chat, position));
      row.title = row.tile->content().title.toLower();
      row.preview = chatPreview(chat).toLower();
      foldIfNotMatching(row, controller_.searchQuery().toLower());
    } else if (row.tile->content().position != position) {
      MessageTile::Content moved = row.tile->content();
      moved.position = position;
      row.tile->setContent(moved);
    }
  };
  chatRows_ = keepRows(chatRows_, chats, chatColumn_, make, refresh);
  renderChatState();
}

void InboxScreen::renderChatState() {
  if (section_ != InboxSection::chats) return;
  const auto& chats = controller_.chats().list();
  const QString& error = controller_.chats().error();
  const bool failed = !chats && !error.isEmpty() && !controller_.chats().isLoading();
  chatsPlaceholder_->setVisible(!chats && !failed);
  chatsEmpty_->setVisible(chats && chats->isEmpty());
  chatsSpinner_->setVisible(chats && !chats->isEmpty() && controller_.chats().isLoading());
  showFailure(chatsFailure_, failed ? error : QString(), [this] { controller_.chats().refresh(); });
  // A failed refresh or further page keeps the chats shown and says why under them.
  chatsStatus_->setText(chats ? error : QString());
  chatsStatus_->setVisible(!chatsStatus_->text().isEmpty());
}

void InboxScreen::showIfMatches(const Row& row, const SmsModel& conversation) {
  row.tile->setVisible(InboxController::matchesSearch(conversation, row.title, controller_.searchQuery()));
}

void InboxScreen::foldIfNotMatching(const Row& row, const QString& query) {
  const bool match = query.isEmpty() || row.title.contains(query) || row.preview.contains(query);
  const double target = match ? 1 : 0;
  if (row.fold->target() != target) row.fold->to(target);
}

void InboxScreen::applySearch() {
  if (section_ == InboxSection::chats) {
    const QString query = controller_.searchQuery().toLower();
    for (const Row& row : chatRows_) foldIfNotMatching(row, query);
    return;
  }
  const auto& items = controller_.conversations();
  if (!items) return;
  for (int i = 0; i < rows_.size() && i < items->size(); ++i) showIfMatches(rows_[i], (*items)[i]);
}

QList<QWidget*> InboxScreen::rows() const {
  QList<QWidget*> all;
  for (const Row& row : rows_) all << row.tile;
  return all;
}

QList<MessageTile*> InboxScreen::chatRows() const {
  QList<MessageTile*> all;
  for (const Row& row : chatRows_) all << row.tile;
  return all;
}

QList<MessageTile*> InboxScreen::shownChatRows() const {
  QList<MessageTile*> shown;
  for (const Row& row : chatRows_)
    if (row.fold->target() > 0) shown << row.tile;
  return shown;
}

bool InboxScreen::showsPlaceholder() const { return chatsPlaceholder_ && !chatsPlaceholder_->isHidden(); }

void InboxScreen::onScrolled(int value) {
  if (value >= scroll_->verticalScrollBar()->maximum() - 40) controller_.loadNextPage();
}

}  // namespace tolvane

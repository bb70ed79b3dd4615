#include "presentation/screens/inbox/inbox_screen.h"

#include "core/locales/translate.h"
#include "core/utils/timezone_utils.h"
#include "presentation/screens/inbox/inbox_controller.h"
#include "presentation/screens/inbox/message_tile.h"
#include "presentation/screens/inbox/new_chat_sheets.h"
#include "presentation/widgets/empty_content.h"
#include "presentation/widgets/open_conversation_scope.h"
#include "services/messaging/chat_read_api.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tolvane {

InboxScreen::InboxScreen(InboxController& controller, std::function<void()> openDrawer, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("inboxScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  pages_ = new QStackedWidget(this);
  outer->addWidget(pages_);

  auto* listPage = new QWidget(pages_);
  auto* layout = new QVBoxLayout(listPage);
  layout->setContentsMargins(12, 12, 12, 0);
  layout->setSpacing(8);
  auto* bar = new QHBoxLayout;
  auto* menu = new QPushButton(QStringLiteral("☰"), listPage);
  menu->setFlat(true);
  connect(menu, &QPushButton::clicked, this, [openDrawer] { if (openDrawer) openDrawer(); });
  search_ = new QLineEdit(listPage);
  search_->setObjectName(QStringLiteral("inboxSearch"));
  search_->setPlaceholderText(translate(QStringLiteral("Search")));
  search_->setClearButtonEnabled(true);
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { controller_.searchQuery.set(text); });
  bar->addWidget(menu);
  bar->addWidget(search_, 1);
  auto* newChat = new QPushButton(QStringLiteral("+ ") + translate(QStringLiteral("New Chat")), listPage);
  newChat->setObjectName(QStringLiteral("inboxNewChat"));
  connect(newChat, &QPushButton::clicked, this, [this] { showNewChatOptions(controller_); });
  watch(&controller_.isLoadingOrgUsers, newChat, [this, newChat] {
    newChat->setEnabled(!controller_.isLoadingOrgUsers() || !controller_.orgUsers().isEmpty());
  });
  auto* text = new QPushButton(QStringLiteral("+ ") + translate(QStringLiteral("Text")), listPage);
  text->setObjectName(QStringLiteral("inboxNewMessage"));
  connect(text, &QPushButton::clicked, this, [this] { showQuickMessageSheet(&controller_); });
  bar->addWidget(newChat);
  bar->addWidget(text);
  layout->addLayout(bar);

  line_ = new QLabel(listPage);
  line_->setObjectName(QStringLiteral("inboxLine"));
  layout->addWidget(line_);
  banner_ = new QLabel(listPage);
  banner_->setObjectName(QStringLiteral("smsSenderIneligibleBanner"));
  banner_->setWordWrap(true);
  banner_->setStyleSheet(QStringLiteral("background:#3a1d1d;color:#f3b4b4;border:1px solid #7a2e2e;"
                                        "border-radius:8px;padding:8px 12px;"));
  layout->addWidget(banner_);

  scroll_ = new QScrollArea(listPage);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  listHost_ = new QWidget(scroll_);
  listLayout_ = new QVBoxLayout(listHost_);
  listLayout_->setContentsMargins(0, 0, 0, 0);
  listLayout_->setSpacing(2);
  status_ = new QLabel(listHost_);
  status_->setAlignment(Qt::AlignCenter);
  listLayout_->addWidget(status_);
  listLayout_->addStretch(1);
  scroll_->setWidget(listHost_);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &InboxScreen::onScrolled);
  layout->addWidget(scroll_, 1);

  empty_ = new EmptyContent({.title = translate(QStringLiteral("No conversations yet")),
                             .onRefresh = [this] { controller_.refreshConversations(); }},
                            listPage);
  empty_->setObjectName(QStringLiteral("inboxEmpty"));
  layout->addWidget(empty_, 1);
  pages_->addWidget(listPage);

  watch(&controller_.conversationListRevision, this, [this] { rebuildRows(); });
  watch(&controller_.contacts, this, [this] { rebuildRows(); });
  watch(&controller_.searchQuery, this, [this] {
    if (search_->text() != controller_.searchQuery()) search_->setText(controller_.searchQuery());
    applySearch();
  });
  watch(&controller_.selectedDid, this, [this] { refreshHeader(); });
  watch(&controller_.senderEligibility, this, [this] { refreshHeader(); });
  connect(&controller_, &InboxController::conversationOpened, this, &InboxScreen::showConversation);
  refreshHeader();
  rebuildRows();
}

void InboxScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (prepared_) return;
  prepared_ = true;
  controller_.prepareMessagesTab();
  if (!controller_.conversations() && !controller_.isLoadingPage()) controller_.refreshConversations();
}

void InboxScreen::refreshHeader() {
  const auto& line = controller_.selectedDid();
  line_->setVisible(line.has_value());
  if (line) line_->setText(translate(QStringLiteral("Line")) + QStringLiteral(": ") + line->number);
  const auto reason = controller_.smsSendBlockedReason();
  // Without "sms.send" every line is blocked: the banner says so once a line is known or the list shows.
  banner_->setVisible(reason.has_value());
  banner_->setText(reason.value_or(QString()));
}

void InboxScreen::rebuildRows() {
  for (QWidget* row : rows_) row->deleteLater();
  rows_.clear();
  const auto& items = controller_.conversations();
  const int count = items ? int(items->size()) : 0;
  for (int i = 0; i < count; ++i) {
    const SmsModel& conversation = (*items)[i];
    const QString title = controller_.titleOf(conversation);
    MessageTile::Content content;
    content.title = title;
    if (conversation.lastMessage) content.subtitle = conversation.lastMessage->previewText();
    if (conversation.lastMessageAt)
      content.time = UserTimezoneDateTime::toUserDisplayDateTimeCompact(conversation.lastMessageAt->toQDateTime());
    content.unreadCount = int(conversation.userUnreadCount(controller_.currentUserId()));
    auto* tile = new MessageTile(content, [this, conversation] { controller_.openConversation(conversation); }, listHost_);
    tile->setProperty("conversationId", conversation.id);
    tile->setProperty("searchTitle", title);
    listLayout_->insertWidget(i, tile);
    rows_ << tile;
  }
  const bool loaded = items.has_value();
  const bool showEmpty = loaded && count == 0 && controller_.lastError().isEmpty();
  empty_->setVisible(showEmpty);
  scroll_->setVisible(!showEmpty);
  if (!loaded) status_->setText(controller_.lastError().isEmpty() ? translate(QStringLiteral("Loading...")) : controller_.lastError());
  else status_->setText(controller_.lastError());
  status_->setVisible(!status_->text().isEmpty() || controller_.isLoadingPage());
  applySearch();
}

void InboxScreen::applySearch() {
  const auto& items = controller_.conversations();
  if (!items) return;
  for (int i = 0; i < rows_.size() && i < items->size(); ++i) {
    const QString title = rows_[i]->property("searchTitle").toString();
    rows_[i]->setVisible(InboxController::matchesSearch((*items)[i], title, controller_.searchQuery()));
  }
}

void InboxScreen::onScrolled(int value) {
  if (value >= scroll_->verticalScrollBar()->maximum() - 40) controller_.loadNextPage();
}

bool InboxScreen::isConversationPageShown() const {
  return conversationPage_ && pages_->currentWidget() == conversationPage_;
}

void InboxScreen::showConversation(const SmsModel& conversation) {
  closeConversation();
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  auto* back = new QPushButton(QStringLiteral("← ") + translate(QStringLiteral("Back")), content);
  back->setObjectName(QStringLiteral("inboxConversationBack"));
  connect(back, &QPushButton::clicked, this, &InboxScreen::closeConversation);
  auto* title = new QLabel(controller_.titleOf(conversation), content);
  title->setObjectName(QStringLiteral("inboxConversationTitle"));
  title->setStyleSheet(QStringLiteral("font-size:18px;font-weight:600;"));
  layout->addWidget(back, 0, Qt::AlignLeft);
  layout->addWidget(title);
  layout->addWidget(new QLabel(conversation.contactPhoneNumber(), content));
  layout->addStretch(1);
  const qint64 chatId = conversation.id;
  // While the page shows, the conversation is the open one: its messages arrive read and the server hears
  // once that it was read.
  auto* scope = new OpenConversationScope({controller_.currentUserId(), chatId, QStringLiteral("sms")}, content,
                                          [chatId] { ChatReadApi::schedule(QStringLiteral("sms"), chatId); });
  conversationPage_ = scope;
  pages_->addWidget(scope);
  pages_->setCurrentWidget(scope);
}

void InboxScreen::closeConversation() {
  if (!conversationPage_) return;
  pages_->setCurrentIndex(0);
  pages_->removeWidget(conversationPage_);
  conversationPage_->deleteLater();
}

}  // namespace tolvane

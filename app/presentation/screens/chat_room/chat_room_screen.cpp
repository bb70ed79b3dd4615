#include "presentation/screens/chat_room/chat_room_screen.h"

#include "core/locales/translate.h"
#include "core/routes/routes.h"
#include "presentation/screens/chat_room/chat_room_controller.h"
#include "presentation/screens/fax/fax_app_bar.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/active_call_banner_host.h"
#include "presentation/widgets/chat_field/chat_field.h"
#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/empty_content.h"
#include "presentation/widgets/message_bubble/message_bubble.h"
#include "presentation/widgets/name_avatar.h"
#include "presentation/widgets/open_conversation_scope.h"
#include "presentation/widgets/shimmering_loader.h"
#include "services/messaging/media/mms_media_utils.h"

#include <QDragEnterEvent>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>

namespace tolvane {
namespace {

// Not `tr`: inside a QObject that name is Qt's own, which knows none of these keys.
QString textOf(const char* key) { return translate(QString::fromUtf8(key)); }

void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
}

bool hasLocalFiles(const QMimeData* mime) {
  if (!mime || !mime->hasUrls()) return false;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) return true;
  return false;
}

// The bubble's attachments: the user's own unsent files by their local path, the server's by address.
std::vector<Json> attachmentsOf(const TeamChatMessage& message, bool own) {
  if (!message.metadata) return {};
  if (!own) return MmsMediaUtils::attachmentsFromMetadata(&message.metadata->value);
  std::vector<Json> out;
  const auto it = message.metadata->value.find("attachments");
  if (it == message.metadata->value.end() || !it->is_array()) return out;
  for (const Json& entry : *it)
    if (entry.is_object()) out.push_back(entry);
  return out;
}

}  // namespace

ChatRoomScreen::ChatRoomScreen(ChatRoomController& controller, LinkPreviewService* previews, QWidget* parent)
    : QWidget(parent), controller_(controller), previews_(previews) {
  setObjectName(QStringLiteral("ChatRoomScreen"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#ChatRoomScreen { background: %1; }").arg(palette::argb(0xFF112336).name()));
  setAcceptDrops(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildHeader());

  area_ = new QStackedWidget(this);
  area_->setObjectName(QStringLiteral("ChatRoomArea"));
  scroll_ = new QScrollArea(area_);
  scroll_->setObjectName(QStringLiteral("ChatRoomMessages"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  replaceList();
  area_->addWidget(scroll_);
  QScrollBar* bar = scroll_->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, &ChatRoomScreen::onScrolled);
  // The newest message stays in view as the list grows, unless the user scrolled up to read; older messages
  // added above keep what the user reads where it was.
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
    if (keepFromBottom_ >= 0) {
      bar->setValue(max - keepFromBottom_);
      keepFromBottom_ = -1;
    } else if (pinnedToBottom_) {
      bar->setValue(max);
    }
  });
  column->addWidget(area_, 1);

  composerBox_ = new QWidget(this);
  auto* composerLayout = new QVBoxLayout(composerBox_);
  composerLayout->setContentsMargins(0, 0, 0, 0);
  ChatFieldOptions options{.rules = teamChatAttachmentRules()};
  ChatRoomController* c = &controller_;
  // Not a coroutine itself: the send must not live in this lambda's captures.
  options.onSend = [c](QString text, QList<ChatAttachmentModel> files) {
    return c->sendMessageWithAttachments(std::move(text), std::move(files));
  };
  composer_ = new ChatField(std::move(options), composerBox_);
  composerLayout->addWidget(composer_);
  controller_.setComposer(composer_);
  column->addWidget(composerBox_);

  // A panel over the page while files are dragged over it, its text inside.
  dropHint_ = new QWidget(this);
  dropHint_->setAttribute(Qt::WA_StyledBackground);
  auto* hintLayout = new QVBoxLayout(dropHint_);
  auto* hint = new QLabel(textOf("Drop files to attach"), dropHint_);
  hint->setObjectName(QStringLiteral("ChatRoomDropHintText"));
  hint->setAlignment(Qt::AlignCenter);
  hintLayout->addWidget(hint);
  dropHint_->setObjectName(QStringLiteral("ChatRoomDropHint"));
  dropHint_->setStyleSheet(QStringLiteral("#ChatRoomDropHint { background: %1; color: white; border: 2px dashed %2;"
                                           " border-radius: 16px; }"
                                          " #ChatRoomDropHintText { color: white; font-size: 16px; }")
                               .arg(palette::withOpacity(palette::argb(0xFF112336), 0.85).name(QColor::HexArgb),
                                    palette::accent().name()));
  dropHint_->hide();

  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, &ChatRoomScreen::back);

  watch(&controller_.chat, this, [this] {
    renderTitle();
    renderArea();
  }, true);
  watch(&controller_.isSearching, this, [this] {
    renderSearchMode();
    renderArea();
  }, true);
  for (const ObservableBase* source : std::initializer_list<const ObservableBase*>{
           &controller_.messages, &controller_.isLoading, &controller_.pendingSendIds, &controller_.userNames,
           &controller_.searchQuery})
    watch(source, this, [this] { renderArea(); });
  renderArea();
  connect(&controller_, &ChatRoomController::searchFocusRequested, this, [this] { searchField_->setFocus(); });
}

QWidget* ChatRoomScreen::buildHeader() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("ChatRoomHeader"));
  bar->setFixedHeight(64);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(8);
  auto* backButton = faxBarButton(QStringLiteral("ChatRoomBack"), icons::arrowBack, QStringLiteral("Back"), bar);
  connect(backButton, &QToolButton::clicked, this, &ChatRoomScreen::back);
  row->addWidget(backButton);

  titleBox_ = new QWidget(bar);
  titleBox_->setObjectName(QStringLiteral("ChatRoomTitle"));
  auto* titleRow = new QHBoxLayout(titleBox_);
  titleRow->setContentsMargins(0, 0, 0, 0);
  titleRow->setSpacing(16);
  row->addWidget(titleBox_, 1);

  searchField_ = new QLineEdit(bar);
  searchField_->setObjectName(QStringLiteral("ChatRoomSearch"));
  searchField_->setPlaceholderText(textOf("Search messages"));
  searchField_->setClearButtonEnabled(false);
  searchField_->setStyleSheet(QStringLiteral("QLineEdit { color: white; background: %1; border-radius: 18px;"
                                             " padding: 6px 14px; }")
                                  .arg(palette::argb(0xFF233548).name()));
  connect(searchField_, &QLineEdit::textEdited, this, [this](const QString& text) { controller_.onSearchChanged(text); });
  row->addWidget(searchField_, 1);
  auto* clear = faxBarButton(QStringLiteral("ChatRoomSearchClear"), icons::close, textOf("Close"), bar);
  connect(clear, &QToolButton::clicked, this, [this] { controller_.closeSearch(); });
  row->addWidget(clear);
  connect(&controller_.isSearching, &ObservableBase::changed, clear, [this, clear] {
    clear->setVisible(controller_.isSearching.value());
  });
  clear->setVisible(false);

  searchButton_ = faxBarButton(QStringLiteral("ChatRoomSearchButton"), icons::search, textOf("Search messages"), bar);
  connect(searchButton_, &QToolButton::clicked, this, [this] { controller_.openSearch(); });
  row->addWidget(searchButton_);
  return bar;
}

void ChatRoomScreen::renderTitle() {
  clearLayout(titleBox_->layout());
  const QString title = controller_.chatDisplayName();
  auto* row = static_cast<QHBoxLayout*>(titleBox_->layout());
  row->addWidget(new NameAvatar(title, {.diameter = 40, .showIcon = controller_.isGroupChat()}, titleBox_));
  auto* texts = new QWidget(titleBox_);
  auto* column = new QVBoxLayout(texts);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto* name = new ElidedLabel(title, 1, texts);
  name->setObjectName(QStringLiteral("ChatRoomTitleName"));
  name->setColor(palette::white());
  name->setFont(themeFont(16, 600));
  column->addWidget(name);
  QString subtitle;
  if (controller_.isGroupChat()) subtitle = controller_.participantsNamesString();
  else if (const auto extension = controller_.otherParticipantExtension())
    subtitle = textOf("Ext") + QStringLiteral(": ") + *extension;
  if (!subtitle.isEmpty()) {
    auto* line = new ElidedLabel(subtitle, 1, texts);
    line->setObjectName(QStringLiteral("ChatRoomTitleSubtitle"));
    line->setColor(palette::muted());
    line->setFont(themeFont(12, 400));
    column->addWidget(line);
  }
  row->addWidget(texts, 1);
  if (controller_.canMakeCall()) {
    auto* call = faxBarButton(QStringLiteral("ChatRoomCall"), icons::call, textOf("Call"), titleBox_);
    connect(call, &QToolButton::clicked, this, [this] { controller_.dialCall(); });
    row->addWidget(call);
  }
}

void ChatRoomScreen::renderSearchMode() {
  const bool searching = controller_.isSearching.value();
  titleBox_->setVisible(!searching);
  searchField_->setVisible(searching);
  searchButton_->setVisible(!searching);
  composerBox_->setVisible(!searching);
  if (!searching) searchField_->clear();
  else searchField_->setText(controller_.searchQuery.value());
}

void ChatRoomScreen::renderArea() {
  const QList<TeamChatMessage>& all = controller_.messages.value();
  QString next;
  if (controller_.isLoading.value() && all.isEmpty()) next = QStringLiteral("loading");
  else if (all.isEmpty()) next = QStringLiteral("empty");
  else if (controller_.hasActiveSearch() && controller_.visibleMessages().isEmpty()) next = QStringLiteral("noResults");
  else next = QStringLiteral("messages");
  if (next != state_ || next != QStringLiteral("messages")) {
    if (placeholder_) {
      area_->removeWidget(placeholder_);
      placeholder_->deleteLater();
      placeholder_ = nullptr;
    }
    if (next == QStringLiteral("loading")) {
      placeholder_ = new ShimmeringLoader(16, 12, palette::argb(0xFF233548));
    } else if (next == QStringLiteral("empty")) {
      ChatRoomController* c = &controller_;
      placeholder_ = new EmptyContent({.title = textOf("No messages yet"),
                                       .subtitle = textOf("Send a message to start the conversation"),
                                       .onRefresh = [c] { c->startFetch(); },
                                       .icon = icons::search});
    } else if (next == QStringLiteral("noResults")) {
      placeholder_ = new EmptyContent(
          {.title = textOf("No messages found"), .subtitle = textOf("Try a different search term"), .icon = icons::search});
    }
    if (placeholder_) {
      placeholder_->setObjectName(QStringLiteral("ChatRoomPlaceholder"));
      area_->addWidget(placeholder_);
      area_->setCurrentWidget(placeholder_);
    } else {
      area_->setCurrentWidget(scroll_);
    }
  }
  state_ = next;
  if (next == QStringLiteral("messages")) renderMessages();
}

void ChatRoomScreen::renderMessages() {
  // Another conversation starts at its newest page, at the bottom.
  if (controller_.chatId() != shownChat_) {
    shownChat_ = controller_.chatId();
    replaceList();
    pinnedToBottom_ = true;
    keepFromBottom_ = -1;
  }
  const QList<TeamChatMessage> visible = controller_.visibleMessages();
  showFrom(visible, windowStart(visible));
}

ChatRoomScreen::Shown ChatRoomScreen::describe(const TeamChatMessage& message) const {
  return {.message = message,
          .pending = message.id && controller_.pendingSendIds.value().contains(*message.id),
          .highlighted = controller_.hasActiveSearch(),
          .group = controller_.isGroupChat(),
          .senderName = controller_.senderName(message.senderId)};
}

MessageBubble* ChatRoomScreen::bubbleFor(const Shown& shown) {
  const TeamChatMessage& m = shown.message;
  const bool mine = controller_.isMyMessage(m);
  MessageBubbleData data{.text = m.body,
                         .isMine = mine,
                         .isFailed = m.isFailed(),
                         .isPending = shown.pending,
                         .highlighted = shown.highlighted,
                         .time = m.createdAt ? m.createdAt->toQDateTime() : Clock::current().now(),
                         .senderName = shown.senderName,
                         .showSenderName = shown.group && !mine,
                         .attachments = attachmentsOf(m, shown.pending),
                         .localAttachments = shown.pending};
  auto* bubble = new MessageBubble(std::move(data), previews_);
  bubble->setObjectName(QStringLiteral("chat-msg-") + (m.id ? QString::number(*m.id) : QString()));
  return bubble;
}

QString ChatRoomScreen::activeQuery() const {
  return controller_.hasActiveSearch() ? controller_.searchQuery.value() : QString();
}

qsizetype ChatRoomScreen::windowStart(const QList<TeamChatMessage>& visible) const {
  if (!shown_.isEmpty() && shown_.first().message.id && activeQuery() == shownQuery_) {
    const std::optional<qint64> oldest = shown_.first().message.id;
    for (qsizetype i = visible.size() - 1; i >= 0; --i)
      if (visible[i].id == oldest) return i;
  }
  return std::max<qsizetype>(0, visible.size() - std::max<qsizetype>(kPageSize, shown_.size()));
}

void ChatRoomScreen::showFrom(const QList<TeamChatMessage>& visible, qsizetype first) {
  // The bubbles that still show what they showed at either end stay; only those between are made again.
  const qsizetype wanted = visible.size() - first;
  const qsizetype common = std::min(shown_.size(), wanted);
  qsizetype same = 0;
  while (same < common && shown_[same] == describe(visible[first + same])) ++same;
  qsizetype sameAtEnd = 0;
  while (same + sameAtEnd < common &&
         shown_[shown_.size() - 1 - sameAtEnd] == describe(visible[visible.size() - 1 - sameAtEnd]))
    ++sameAtEnd;
  shownQuery_ = activeQuery();
  if (same == shown_.size() && same == wanted) return;
  // Bubbles that come or go above the others move what is read: it keeps its distance from the bottom.
  QScrollBar* bar = scroll_->verticalScrollBar();
  if (same == 0 && !shown_.isEmpty() && !pinnedToBottom_) keepFromBottom_ = bar->maximum() - bar->value();
  if (same == 0 && sameAtEnd == 0) {
    replaceList();
  } else {
    // From the newest down: each removal shifts only the layout items after it.
    for (qsizetype i = shown_.size() - sameAtEnd - 1; i >= same; --i) {
      QLayoutItem* item = list_->takeAt(static_cast<int>(i) + 1);
      delete item->widget();
      delete item;
    }
    shown_.remove(same, shown_.size() - sameAtEnd - same);
  }
  for (qsizetype i = same; i < wanted - sameAtEnd; ++i) {
    Shown next = describe(visible[first + i]);
    list_->insertWidget(static_cast<int>(i) + 1, bubbleFor(next));
    shown_.insert(i, std::move(next));
  }
}

void ChatRoomScreen::replaceList() {
  // The layout goes before its bubbles: deleting a bubble still in it searches it from the start.
  if (QWidget* old = scroll_->takeWidget()) {
    delete list_;
    delete old;
  }
  shown_.clear();
  auto* content = new QWidget(scroll_);
  content->setObjectName(QStringLiteral("ChatRoomList"));
  content->setStyleSheet(QStringLiteral("#ChatRoomList { background: transparent; }"));
  list_ = new QVBoxLayout(content);
  list_->setContentsMargins(16, 16, 16, 16);
  list_->setSpacing(12);
  list_->addStretch(1);
  scroll_->setWidget(content);
}

QList<QWidget*> ChatRoomScreen::bubbles() const {
  QList<QWidget*> out;
  for (int i = 0; i < list_->count(); ++i)
    if (auto* bubble = qobject_cast<MessageBubble*>(list_->itemAt(i)->widget())) out.append(bubble);
  return out;
}

void ChatRoomScreen::onScrolled(int value) {
  QScrollBar* bar = scroll_->verticalScrollBar();
  pinnedToBottom_ = value >= bar->maximum() - 4;
  if (value == 0 && bar->maximum() > 0 && state_ == QStringLiteral("messages")) showOlder();
}

void ChatRoomScreen::showOlder() {
  if (state_ != QStringLiteral("messages")) return;
  const QList<TeamChatMessage> visible = controller_.visibleMessages();
  const qsizetype first = windowStart(visible);
  if (first == 0) return;
  pinnedToBottom_ = false;
  showFrom(visible, std::max<qsizetype>(0, first - kPageSize));
}

void ChatRoomScreen::back() {
  if (controller_.isSearching.value()) {
    controller_.closeSearch();
    return;
  }
  goBack();
}

void ChatRoomScreen::setDropHintVisible(bool visible) {
  if (visible) {
    dropHint_->setGeometry(rect().adjusted(12, 76, -12, -12));
    dropHint_->raise();
  }
  dropHint_->setVisible(visible);
}

void ChatRoomScreen::dragEnterEvent(QDragEnterEvent* event) {
  // While searching the composer is away, and so are drops.
  if (controller_.isSearching.value() || !hasLocalFiles(event->mimeData())) return;
  event->acceptProposedAction();
  setDropHintVisible(true);
}

void ChatRoomScreen::dragLeaveEvent(QDragLeaveEvent* event) {
  QWidget::dragLeaveEvent(event);
  setDropHintVisible(false);
}

void ChatRoomScreen::dropEvent(QDropEvent* event) {
  setDropHintVisible(false);
  if (controller_.isSearching.value() || !composer_ || !hasLocalFiles(event->mimeData())) return;
  event->acceptProposedAction();
  [[maybe_unused]] auto t = composer_->handleDroppedFiles(event->mimeData()->urls());
}

void ChatRoomScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (dropHint_->isVisible()) dropHint_->setGeometry(rect().adjusted(12, 76, -12, -12));
}

QWidget* buildChatRoomPage(ChatRoomController& controller) {
  auto* screen = new ChatRoomScreen(controller);
  // The route may dispose the controller before the page goes.
  QPointer<ChatRoomController> c(&controller);
  auto* scope = new OpenConversationScope(
      {.accountUserId = controller.currentUserId(), .chatId = controller.chatId(), .conversationType = QStringLiteral("team_chat")},
      screen,
      [c] {
        if (c) c->onConversationVisible();
      },
      [c] {
        if (c) c->onConversationHidden();
      });
  return new ActiveCallBannerHost(scope);
}

}  // namespace tolvane

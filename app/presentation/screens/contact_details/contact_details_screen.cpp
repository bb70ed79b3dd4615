#include "presentation/screens/contact_details/contact_details_screen.h"

#include "core/clock.h"
#include "core/locales/translate.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/navigation/routes.h"
#include "core/utils/timezone_utils.h"
#include "presentation/screens/contact_details/contact_details_controller.h"
#include "presentation/screens/contact_details/contact_end_drawer.h"
#include "presentation/screens/contact_details/contact_feed_tiles.h"
#include "presentation/screens/contact_details/sidebar/contact_sidebar_state.h"
#include "presentation/screens/conversations/call_history_shell.h"
#include "presentation/theme/icons.h"
#include "presentation/widgets/chat_field/chat_attachment_drop_zone.h"
#include "presentation/widgets/chat_field/chat_attachment_rules.h"
#include "presentation/widgets/chat_field/chat_field.h"
#include "presentation/widgets/contact_form_sheet.h"
#include "presentation/widgets/empty_content.h"
#include "presentation/widgets/message_bubble/message_bubble.h"
#include "presentation/widgets/open_conversation_scope.h"
#include "presentation/widgets/pull_to_refresh.h"
#include "presentation/widgets/shimmering_loader.h"
#include "services/messaging/media/mms_media_utils.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {
namespace {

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

QDateTime userTime(const DateTime& at) { return UserTimezoneDateTime::toUserTimezone(at.toQDateTime()); }

QCoro::Task<bool> saveFromSheet(QPointer<ContactDetailsController> controller, QString name, QString phone) {
  if (!controller) co_return false;
  co_return co_await controller->editor().updateContact(std::move(name), std::move(phone));
}

OpenConversationScope::Conversation conversationOf(const ContactDetailsController& c) {
  return {.accountUserId = c.accountUserId(),
          .chatId = c.sms().smsChatId.value(),
          .conversationType = QStringLiteral("sms")};
}

void fillBackground(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

void dropFocus() {
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
}

}  // namespace

ContactDetailsScreen::ContactDetailsScreen(std::unique_ptr<ContactDetailsController> controller, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)) {
  setObjectName(QStringLiteral("contactDetailsScreen"));
  setAttribute(Qt::WA_StyledBackground, true);
  // Backgrounds are painted from the palette, not a style sheet: a sheet on the page or the feed would be
  // applied again to every row made under it, which costs more than making the row.
  fillBackground(this, QColor(0xFF112336u));
  // The page is the contact's SMS conversation: while it stands, that conversation is the open one (known
  // once the page has found it; the scope follows `smsChatId`).
  auto* page = new QWidget;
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
  connect(menu, &QMenu::aboutToShow, this, [this, sidebarEntry, editEntry] {
    QStringList parts{textOf("Media"), textOf("Links")};
    if (sidebarState_ && sidebarState_->canReadNotes()) parts << textOf("Notes");
    sidebarEntry->setText(parts.join(QStringLiteral(", ")));
    const bool saved = controller_->isSavedContact();
    editEntry->setVisible(controller_->editor().canEditContact());
    editEntry->setIcon(icons::icon(saved ? icons::edit : icons::personAdd, Qt::white, 18));
    editEntry->setText(saved ? textOf("editContact") : textOf("Save Contact"));
  });
  connect(sidebarEntry, &QAction::triggered, this, [this] {
    if (sidebarState_) sidebarState_->suppressComposerForSidebar();
    dropFocus();
    if (sidebarState_) sidebarState_->openSidebarDrawer();
  });
  connect(editEntry, &QAction::triggered, this, [this] {
    dropFocus();
    showEditContactSheet();
  });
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
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->viewport()->setAutoFillBackground(false);
  feed_ = new QWidget(scroll_);
  feed_->setObjectName(QStringLiteral("contactFeed"));
  fillBackground(feed_, QColor(0xFF112336u));
  feedLayout_ = new QVBoxLayout(feed_);
  feedLayout_->setContentsMargins(16, 12, 16, 12);
  feedLayout_->setSpacing(0);
  scroll_->setWidget(feed_);
  feed_->installEventFilter(this);
  column->addWidget(scroll_, 1);
  QScrollBar* feedBar = scroll_->verticalScrollBar();
  connect(feedBar, &QScrollBar::rangeChanged, this, [this, feedBar](int, int max) {
    if (followEnd_) feedBar->setValue(max);
    else if (keepFromBottom_) feedBar->setValue(max - *keepFromBottom_);
  });
  // Wheel, keys, dragging and the bar's arrows all come through here, before the position moves.
  connect(feedBar, &QScrollBar::actionTriggered, this, [this] {
    followEnd_ = false;
    keepFromBottom_.reset();
  });
  // Older rows are made as the reading comes near the top of those made.
  connect(feedBar, &QScrollBar::valueChanged, this, [this, feedBar](int value) {
    if (!followEnd_ && value <= kOlderMargin && feedBar->maximum() > 0) showOlderRows();
  });
  // Pulling past the oldest row loads the page again.
  onPullPastTop(scroll_, [this] {
    if (hasOlderRows()) showOlderRows();
    else if (!controller_->timeline().isLoadingActivity.value()) [[maybe_unused]] auto reload = controller_->fetchActivity();
  });
  banner_ = new QLabel(this);
  banner_->setWordWrap(true);
  banner_->setContentsMargins(12, 8, 12, 8);
  banner_->setStyleSheet(QStringLiteral("color: white; background: #2A1C24; border-radius: 8px; margin: 4px 12px 8px 12px;"));
  column->addWidget(banner_);
  ChatFieldOptions options;
  options.rules = smsAttachmentRules();
  QPointer<ContactDetailsController> target(controller_.get());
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
  sidebarSlot_->setStyleSheet(QStringLiteral("#contactSidebarSlot { background: #1B2D40; }"));
  sidebarSlot_->setFixedWidth(300);
  sidebarLayout_ = new QVBoxLayout(sidebarSlot_);
  sidebarLayout_->setContentsMargins(0, 0, 0, 0);
  body->addWidget(sidebarSlot_);
  outer->addWidget(new DesktopCallHistoryShell(bodyArea, this), 1);
  drawer_ = new ContactEndDrawer(this);

  controller_->ports.focusComposer = [this] { composer_->focusComposer(); };
  controller_->ports.clearComposer = [this] { composer_->clearComposer(); };
  connect(searchField_, &QLineEdit::textEdited, this, [this](const QString& text) { controller_->timeline().onSearchChanged(text); });
  auto& c = *controller_;
  watch(&c.contact, this, [this] { refreshHeader(); });
  watch(&c.timeline().isSearchOpen, this, [this] {
    refreshHeader();
    refreshComposer();
    if (controller_->timeline().isSearchOpen.value()) searchField_->setFocus();
    else searchField_->clear();
  });
  watch(&c.sms().senderEligibility, this, [this] { refreshComposer(); });
  watch(&c.sms().smsChatId, this, [this] { scope_->setConversation(conversationOf(*controller_)); });
  // Another contact, or another search, starts again at the newest rows.
  watch(&c.contact, this, [this] {
    shownRows_ = kFeedPage;
    startAtEnd_ = true;
  });
  watch(&c.timeline().searchQuery, this, [this] {
    shownRows_ = kFeedPage;
    startAtEnd_ = true;
  });
  for (const ObservableBase* source : std::initializer_list<const ObservableBase*>{
           &c.timeline().activity, &c.timeline().isLoadingActivity, &c.timeline().searchQuery, &c.timeline().isSearchOpen, &c.voicemails().transcribing})
    watch(source, this, [this] { rebuildFeed(); });
  refreshHeader();
  refreshComposer();
  rebuildFeed();
  c.start();
}

ContactDetailsScreen::~ContactDetailsScreen() {
  // The scope lets its conversation go while the controller still stands to hear it.
  delete scope_;
  controller_->ports.focusComposer = nullptr;
  controller_->ports.clearComposer = nullptr;
}

void ContactDetailsScreen::setSidebar(ContactSidebarState* state, std::function<QWidget*(bool drawer)> make) {
  sidebarState_ = state;
  makeSidebar_ = std::move(make);
  sidebarInDrawer_.reset();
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
  placeSidebar();
  refreshHeader();
}

void ContactDetailsScreen::placeSidebar() {
  const bool wide = isWideLayout();
  sidebarSlot_->setVisible(wide);
  // The drawer belongs to the narrow layout only.
  if (wide) drawer_->closeDrawer();
  if (!makeSidebar_ || sidebarInDrawer_ == !wide) return;
  sidebarInDrawer_ = !wide;
  while (QLayoutItem* item = sidebarLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  drawer_->setContent(nullptr);
  QWidget* view = makeSidebar_(!wide);
  if (wide) sidebarLayout_->addWidget(view);
  else drawer_->setContent(view);
}

void ContactDetailsScreen::setEmbedded(std::function<bool()> isEmbedded, std::function<void()> closeEmbedded) {
  isEmbedded_ = std::move(isEmbedded);
  closeEmbedded_ = std::move(closeEmbedded);
  refreshHeader();
}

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
  QPointer<ContactDetailsController> target(controller_.get());
  ContactFormSheet::show(std::move(input), &controller_->editor().isSavingContact, [target](QString name, QString phone) {
    return saveFromSheet(target, std::move(name), std::move(phone));
  });
}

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
  menuButton_->setVisible(!searching && !isWideLayout() && sidebarState_);
  editButton_->setVisible(!searching && isWideLayout() && controller_->editor().canEditContact());
}

void ContactDetailsScreen::refreshComposer() {
  const bool searching = controller_->timeline().isSearchOpen.value();
  const auto reason = controller_->sms().smsSendBlockedReason();
  banner_->setText(reason.value_or(QString()));
  banner_->setVisible(!searching && reason.has_value());
  composer_->setVisible(!searching && !reason.has_value());
  dropZone_->setDropsEnabled(!searching);
}

QWidget* ContactDetailsScreen::buildRow(const ContactFeedRow& row) {
  if (row.dayLabel) return new ContactDaySeparator(*row.dayLabel);
  const ContactActivityItem& item = *row.item;
  switch (item.type) {
    case ContactActivityType::call:
      return new CallRecordTile(*item.cdr, [this] { controller_->makeCall(); }, feedWidth());
    case ContactActivityType::voicemail: return new VoicemailTile(*controller_, item.voicemail->id, feedWidth());
    case ContactActivityType::sms: break;
  }
  const SmsMessageModel& m = *item.sms;
  MessageBubbleData data;
  data.text = m.body;
  data.isMine = m.isOutgoing();
  data.isFailed = m.isFailed();
  data.highlighted = controller_->timeline().hasActiveSearch();
  data.time = m.createdAt ? m.createdAt->toQDateTime() : Clock::current().now();
  // A text of the user's that the server has not taken (queued, or failed) still has its files here: the
  // bubble shows them from their local copies, a picture as a picture.
  data.localAttachments = !m.id.has_value();
  data.attachments = MmsMediaUtils::bubbleAttachments(m.metadata ? &m.metadata->value : nullptr, data.localAttachments);
  auto* bubble = new MessageBubble(std::move(data));
  bubble->setObjectName(QStringLiteral("sms-msg-") +
                        (m.id ? QString::number(*m.id) : QString::number(reinterpret_cast<quintptr>(&m))));
  return bubble;
}

void ContactDetailsScreen::clearFeed() {
  // The rows' widgets are hidden at once and deleted on the next turn: a row may be the sender of the signal
  // that got here.
  for (QWidget* row : feed_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    row->hide();
    row->deleteLater();
  }
  while (QLayoutItem* item = feedLayout_->takeAt(0)) delete item;
  lines_.clear();
  windowStart_ = 0;
}

QWidget* ContactDetailsScreen::buildLine(int index) {
  auto* line = new QWidget(feed_);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, spacingBefore(index, feedRows_), 0, 0);
  row->setSpacing(0);
  const ContactFeedRow& feedRow = feedRows_.at(index);
  QWidget* content = buildRow(feedRow);
  content->setParent(line);
  if (qobject_cast<MessageBubble*>(content)) {
    // A bubble takes the whole line: it keeps to its own side and sizes its box by the width it is offered.
    // Held to its own width instead, each limit it set would narrow it further.
    row->addWidget(content, 1);
    return line;
  }
  const bool right = feedRow.item && feedRow.item->isOutgoing();
  const bool centred = feedRow.dayLabel.has_value();
  if (right || centred) row->addStretch(1);
  row->addWidget(content);
  if (!right || centred) row->addStretch(1);
  return line;
}

void ContactDetailsScreen::rebuildFeed() {
  // A change within the rows the reader is looking at (a voicemail heard to its end and marked read, a live
  // text) keeps the rows where they are; only a reader at the end follows it to the newest row.
  QScrollBar* bar = scroll_->verticalScrollBar();
  const bool keepReading = !startAtEnd_ && !followEnd_;
  const int fromBottom = bar->maximum() - bar->value();
  clearFeed();
  const auto& c = *controller_;
  if (c.timeline().isLoadingActivity.value() && c.timeline().activity.value().isEmpty()) {
    auto* loading = new ShimmeringLoader(0, 12, QColor(), feed_);
    loading->setObjectName(QStringLiteral("contactFeedLoading"));
    loading->setFixedHeight(200);
    feedLayout_->addWidget(loading);
    feedLayout_->addStretch(1);
    feedRows_.clear();
    return;
  }
  const QList<ContactActivityItem> rows = c.timeline().visibleActivity();
  if (rows.isEmpty()) {
    feedRows_.clear();
    if (c.timeline().hasActiveSearch()) {
      feedLayout_->addWidget(new EmptyContent({.title = textOf("No messages found"),
                                               .subtitle = textOf("Try a different search term"),
                                               .icon = 0xE8B6},
                                              feed_),
                             1);
    } else {
      // The title is shown as it stands; the line under it is translated.
      auto* empty = new EmptyContent({.title = QStringLiteral("No activity yet"),
                                      .subtitle = textOf("Send a message to start the conversation"),
                                      .icon = icons::chatBubble},
                                     feed_);
      empty->setObjectName(QStringLiteral("contactNoActivity"));
      feedLayout_->addWidget(empty, 1);
    }
    return;
  }
  const int before = static_cast<int>(feedRows_.size());
  feedRows_ = feedRows(rows, userTime, userTime(DateTime::fromQDateTime(Clock::current().now())).date());
  // Rows that came in (a live text, a send) add to what was made: the older rows made stay made.
  if (shownRows_ > kFeedPage && feedRows_.size() > before) shownRows_ += static_cast<int>(feedRows_.size()) - before;
  // Only the newest rows are made; older ones follow as the reading comes near them.
  windowStart_ = std::max(0, static_cast<int>(feedRows_.size()) - shownRows_);
  feedLayout_->addStretch(1);
  for (int i = windowStart_; i < feedRows_.size(); ++i) {
    QWidget* line = buildLine(i);
    lines_ << line;
    feedLayout_->addWidget(line);
  }
  startAtEnd_ = false;
  if (keepReading) {
    followEnd_ = false;
    keepFromBottom_ = fromBottom;
    bar->setValue(bar->maximum() - fromBottom);
    return;
  }
  // Newest at the bottom: the feed opens scrolled to its end and stays there while its rows lay out.
  followEnd_ = true;
  keepFromBottom_.reset();
  bar->setValue(bar->maximum());
}

bool ContactDetailsScreen::hasOlderRows() const { return windowStart_ > 0 && !lines_.isEmpty(); }

void ContactDetailsScreen::showOlderRows() {
  if (!hasOlderRows()) return;
  QScrollBar* bar = scroll_->verticalScrollBar();
  // The row being read stays where it is: the distance to the feed's end is kept while rows come above.
  keepFromBottom_ = bar->maximum() - bar->value();
  followEnd_ = false;
  const int from = std::max(0, windowStart_ - kFeedPage);
  // The old first row had nothing above it; now it has its gap.
  if (auto* first = qobject_cast<QHBoxLayout*>(lines_.first()->layout()))
    first->setContentsMargins(0, spacingBefore(windowStart_, feedRows_), 0, 0);
  for (int i = windowStart_ - 1; i >= from; --i) {
    QWidget* line = buildLine(i);
    lines_.prepend(line);
    feedLayout_->insertWidget(1, line);  // after the stretch that keeps a short feed at the bottom
  }
  shownRows_ += windowStart_ - from;
  windowStart_ = from;
}

int ContactDetailsScreen::feedWidth() const {
  const int available = feed_->width() - feedLayout_->contentsMargins().left() - feedLayout_->contentsMargins().right();
  return feed_->isVisible() || feed_->width() > 0 ? std::max(0, available) : 0;
}

bool ContactDetailsScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == feed_ && event->type() == QEvent::Resize) {
    const int available = feedWidth();
    for (auto* tile : feed_->findChildren<CallRecordTile*>()) tile->fitWidth(available);
    for (auto* tile : feed_->findChildren<VoicemailTile*>()) tile->fitWidth(available);
  }
  return QWidget::eventFilter(watched, event);
}

void ContactDetailsScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  drawer_->setGeometry(rect());
  placeSidebar();
  refreshHeader();
}

void ContactDetailsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!readied_) {
    readied_ = true;
    controller_->onReady();
  }
}

}  // namespace tolvane

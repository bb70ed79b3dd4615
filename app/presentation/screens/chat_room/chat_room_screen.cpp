/*
 * Builds the room's widgets once and from then on redraws them from the controller's observable
 * values. What the user does (sending, searching, calling) goes to the controller, and the changes
 * come back through watchers that run the render methods. Those methods use the header, the
 * message area, the composer and the drop zone, so the constructor builds them all before it sets
 * up the watchers. The render methods read the controller afresh on each run, and the screen
 * itself remembers just the name of the area's last state. buildChatRoomPage wraps the screen for
 * use as a page and ties its visibility to the controller.
 */
#include "presentation/screens/chat_room/chat_room_screen.h"

#include "core/locales/translate.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/navigation/routes.h"
#include "presentation/screens/chat_room/chat_room_controller.h"
#include "presentation/screens/conversations/call_history_shell.h"
#include "presentation/screens/fax/fax_app_bar.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/active_call_banner_host.h"
#include "presentation/widgets/chat_field/chat_attachment_drop_zone.h"
#include "presentation/widgets/chat_field/chat_field.h"
#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/empty_content.h"
#include "presentation/widgets/name_avatar.h"
#include "presentation/widgets/open_conversation_scope.h"
#include "presentation/widgets/shimmering_loader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {
namespace {

// Takes each item out before deleting it, so the loop ends when takeAt returns null. The widget
// goes first because the item only points to it and does not own it. An item without a widget is
// fine, since deleting null does nothing.
void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
}

}  // namespace

ChatRoomScreen::ChatRoomScreen(ChatRoomController& controller, LinkPreviewService* previews, QWidget* parent)
    : QWidget(parent), controller_(controller), previews_(previews) {
  setObjectName(QStringLiteral("ChatRoomScreen"));
  // A QWidget subclass paints no style sheet background unless this attribute is set.
  setAttribute(Qt::WA_StyledBackground);
  // The selector by object name keeps the colour on this widget; a bare declaration would pass to
  // all its children too.
  setStyleSheet(QStringLiteral("#ChatRoomScreen { background: %1; }").arg(palette::argb(0xFF112336).name()));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildHeader());

  // Under the header, the messages and the composer sit beside the recent-activity sidebar on wide windows.
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("ChatRoomBody"));
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  bodyColumn->setSpacing(0);
  area_ = new QStackedWidget(body);
  area_->setObjectName(QStringLiteral("ChatRoomArea"));
  // Stays in the stack for the whole life of the screen, while placeholders come and go beside it.
  // Added first, it is the current page until renderArea picks another.
  list_ = new MessageWindow(controller_, previews_, area_);
  area_->addWidget(list_);
  bodyColumn->addWidget(area_, 1);

  // A box of its own lets renderSearchMode hide the whole composer strip at once.
  composerBox_ = new QWidget(body);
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
  bodyColumn->addWidget(composerBox_);
  // Files dragged anywhere under the header join the composer; the zone shows the hint while they hover.
  dropZone_ = new ChatAttachmentDropZone(new DesktopCallHistoryShell(body), [this] { return composer_; }, this);
  column->addWidget(dropZone_, 1);


  // Fires only while the focus is in this screen or in one of its children, so a room embedded
  // beside other panes leaves their Escape alone.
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
  // These sources share one handler because renderArea works out the state from scratch, whichever
  // value changed.
  for (const ObservableBase* source : std::initializer_list<const ObservableBase*>{
           &controller_.messages, &controller_.isLoading, &controller_.pendingSendIds, &controller_.userNames,
           &controller_.searchQuery})
    watch(source, this, [this] { renderArea(); });
  renderArea();
  connect(&controller_, &ChatRoomController::searchFocusRequested, this, [this] { searchField_->setFocus(); });
}

// Leaves the title box empty for renderTitle to fill. The title box and the search field both have
// stretch 1 and take turns in the same space, as renderSearchMode shows one and hides the other.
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
  // textEdited is emitted for the user's typing and not for setText or clear, so the calls in
  // renderSearchMode do not come back to the controller as new searches.
  connect(searchField_, &QLineEdit::textEdited, this, [this](const QString& text) { controller_.onSearchChanged(text); });
  row->addWidget(searchField_, 1);
  auto* clear = faxBarButton(QStringLiteral("ChatRoomSearchClear"), icons::close, textOf("Close"), bar);
  connect(clear, &QToolButton::clicked, this, [this] { controller_.closeSearch(); });
  row->addWidget(clear);
  connect(&controller_.isSearching, &ObservableBase::changed, clear, [this, clear] {
    clear->setVisible(controller_.isSearching.value());
  });
  // The connection above acts on a change, so the state at the start is set here.
  clear->setVisible(false);

  searchButton_ = faxBarButton(QStringLiteral("ChatRoomSearchButton"), icons::search, textOf("Search messages"), bar);
  connect(searchButton_, &QToolButton::clicked, this, [this] { controller_.openSearch(); });
  row->addWidget(searchButton_);
  return bar;
}

// Throws away the avatar, texts and call button and makes them again, so nothing may keep a
// pointer to them between calls. The box and its layout stay.
void ChatRoomScreen::renderTitle() {
  clearLayout(titleBox_->layout());
  const QString title = controller_.chatDisplayName();
  // The cast holds because buildHeader gives this box a QHBoxLayout; change both together.
  auto* row = static_cast<QHBoxLayout*>(titleBox_->layout());
  row->addWidget(new NameAvatar(title, {.diameter = 40, .showIcon = controller_.isGroupChat()}, titleBox_), 0,
                 Qt::AlignVCenter);
  auto* texts = new QWidget(titleBox_);
  auto* column = new QVBoxLayout(texts);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto* name = new ElidedLabel(title, 1, texts);
  name->setObjectName(QStringLiteral("ChatRoomTitleName"));
  name->setColor(palette::white());
  name->setFont(themeFont(16, 600));
  column->addWidget(name);
  // Stays empty when a one-to-one chat has no known extension, and then no second line is added
  // and the name stands alone. An extension of 204 gives "Ext: 204" in English.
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
  // The name (and its line under it) stands level with the middle of the avatar, not at the header's top.
  row->addWidget(texts, 1, Qt::AlignVCenter);
  // Being inside the title box, the call button disappears with it during a search.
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
  // The composer is hidden during a search, so files must not be dropped into it then.
  dropZone_->setDropsEnabled(!searching);
  // Leaving a search empties the field; entering one shows the query the controller already holds.
  if (!searching) searchField_->clear();
  else searchField_->setText(controller_.searchQuery.value());
}

// The order of the tests decides the state. Loading counts only while there are no messages: a
// refresh with 50 messages present stays at "messages" and does not cover them with the loader.
// "noResults" needs messages in the room of which the active search leaves none.
void ChatRoomScreen::renderArea() {
  const QList<TeamChatMessage>& all = controller_.messages.value();
  QString next;
  if (controller_.isLoading.value() && all.isEmpty()) next = QStringLiteral("loading");
  else if (all.isEmpty()) next = QStringLiteral("empty");
  else if (controller_.hasActiveSearch() && controller_.visibleMessages().isEmpty()) next = QStringLiteral("noResults");
  else next = QStringLiteral("messages");
  // Skipped only when going from "messages" to "messages". A placeholder is made anew on every
  // call, even for the same state.
  if (next != state_ || next != QStringLiteral("messages")) {
    if (placeholder_) {
      area_->removeWidget(placeholder_);
      // Deletion waits for the event loop, as this call may have come from the placeholder's own
      // refresh callback, which must be able to return first.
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
    // No placeholder was made for "messages", so null here means that the list is the page to
    // show.
    if (placeholder_) {
      placeholder_->setObjectName(QStringLiteral("ChatRoomPlaceholder"));
      area_->addWidget(placeholder_);
      area_->setCurrentWidget(placeholder_);
    } else {
      area_->setCurrentWidget(list_);
    }
  }
  state_ = next;
  // Runs on each call in this state, not just on entering it, since that is how new messages,
  // pending marks and search changes reach the bubbles.
  if (next == QStringLiteral("messages")) list_->render();
}

QList<QWidget*> ChatRoomScreen::bubbles() const { return list_->bubbles(); }

int ChatRoomScreen::shownCount() const { return list_->aliveCount(); }

void ChatRoomScreen::showOlder() {
  // In the other states the list is hidden and may still hold rows from an earlier render, so it
  // must not grow.
  if (state_ == QStringLiteral("messages")) list_->showOlder();
}

void ChatRoomScreen::back() {
  if (controller_.isSearching.value()) {
    controller_.closeSearch();
    return;
  }
  // In the shell's tab body a step back would pop the shell itself.
  if (isEmbedded()) {
    // Without a close callback an embedded room does nothing here, rather than falling through to
    // goBack.
    if (closeEmbedded_) closeEmbedded_();
    return;
  }
  goBack();
}

// The predicate is asked at each use and not stored as a result, so the answer may change while
// the screen lives. Until this is called the room counts as not embedded.
void ChatRoomScreen::setEmbedded(std::function<bool()> isEmbedded, std::function<void()> closeEmbedded) {
  isEmbedded_ = std::move(isEmbedded);
  closeEmbedded_ = std::move(closeEmbedded);
}


// Nests the screen in the conversation scope and the scope in the call banner host, and returns
// the outermost widget. The screen gets no link preview service here, so its bubbles are made with
// a null one.
QWidget* buildChatRoomPage(ChatRoomController& controller, ChatRoomScreen** shown) {
  auto* screen = new ChatRoomScreen(controller);
  if (shown) *shown = screen;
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
  // The embedded room switches chats in place: the scope lets the old conversation go and takes the new one.
  watch(&controller.chat, scope, [scope, c] {
    if (c)
      scope->setConversation({.accountUserId = c->currentUserId(), .chatId = c->chatId(),
                              .conversationType = QStringLiteral("team_chat")});
  });
  return new ActiveCallBannerHost(scope);
}

}  // namespace tolvane

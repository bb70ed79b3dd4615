/*
 * Ties a conversation to the life of a widget: the first show event binds it, and destruction or a
 * change of conversation releases it. shownOnce_ pairs the two and is never reset, so hiding the
 * widget releases nothing. While bound, changes of the application's state are watched to catch
 * its return to the foreground.
 */
#include "presentation/widgets/open_conversation_scope.h"

#include "services/messaging/chat_notification_service.h"
#include "services/messaging/chat_notification_tags.h"
#include "services/messaging/chat_read_api.h"
#include "services/messaging/chat_tray_notifications.h"

#include <QGuiApplication>
#include <QVBoxLayout>

namespace tolvane {
namespace {

// A missing, zero or negative id counts as no conversation. The code below dereferences chatId
// only after this check.
bool hasConversation(const OpenConversationScope::Conversation& c) { return c.chatId && *c.chatId > 0; }

}  // namespace

OpenConversationScope::OpenConversationScope(Conversation conversation, QWidget* content,
                                             std::function<void()> onVisible, std::function<void()> onHidden,
                                             QWidget* parent)
    : QWidget(parent),
      conversation_(std::move(conversation)),
      onVisible_(std::move(onVisible)),
      onHidden_(std::move(onHidden)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (content) layout->addWidget(content);
}

OpenConversationScope::~OpenConversationScope() {
  // A scope that was never shown was never bound, so onHidden_ does not run without an earlier
  // onVisible_.
  if (shownOnce_) release();
}

void OpenConversationScope::setConversation(Conversation conversation) {
  if (conversation == conversation_) return;
  // Must precede the assignment, because release reads the old values from conversation_.
  if (shownOnce_) release();
  conversation_ = std::move(conversation);
  if (shownOnce_) bind();
}

void OpenConversationScope::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Later shows stop here; otherwise each would add another connection and bind again.
  if (shownOnce_) return;
  shownOnce_ = true;
  lastState_ = QGuiApplication::applicationState();
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) { onApplicationStateChanged(state); });
  bind();
}

void OpenConversationScope::bind() {
  const Conversation& c = conversation_;
  if (c.accountUserId && hasConversation(c)) {
    ChatNotificationService::instance().setCurrentOpenChat(c.accountUserId, c.chatId, c.conversationType);
    ChatTrayNotifications::remove(ChatNotificationTags::tagFor(c.conversationType, *c.chatId));
  }
  // Runs even when the conversation has no usable id, as onHidden_ does in release.
  if (onVisible_) onVisible_();
}

void OpenConversationScope::release() {
  const Conversation& c = conversation_;
  if (onHidden_) onHidden_();
  if (!hasConversation(c)) return;
  ChatReadApi::cancel(c.conversationType, *c.chatId);
  if (c.accountUserId)
    ChatNotificationService::instance().clearCurrentOpenChatIf(c.accountUserId, c.chatId, c.conversationType);
}

void OpenConversationScope::onApplicationStateChanged(Qt::ApplicationState state) {
  // True only on the step into the active state: inactive to active counts, a repeated active
  // report does not.
  const bool resumed = state == Qt::ApplicationActive && lastState_ != Qt::ApplicationActive;
  lastState_ = state;
  if (!resumed || !hasConversation(conversation_)) return;
  const QString tag = ChatNotificationTags::tagFor(conversation_.conversationType, *conversation_.chatId);
  // Another conversation may have become the open one since bind; then its notifications and read
  // state are left alone.
  if (ChatNotificationService::instance().currentNotificationTag() != tag) return;
  ChatTrayNotifications::remove(tag);
  ChatReadApi::schedule(conversation_.conversationType, *conversation_.chatId);
}

}  // namespace tolvane

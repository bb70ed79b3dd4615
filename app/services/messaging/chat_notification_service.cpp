/*
 * Keeps three separate records: the open conversation, the set of read marks and the table of
 * recent alert claims. Opening a conversation also writes its read mark, and closing it leaves
 * marks and claims alone. The open type and chat id together form the tag against which visibility
 * is tested, while claims are keyed by plain text and aged by the clock.
 */
#include "services/messaging/chat_notification_service.h"

#include "core/clock.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "services/messaging/chat_notification_tags.h"
#include "services/messaging/chat_sound_player.h"

namespace tolvane {
namespace {

constexpr qint64 kClaimHoldMs = 6'000;
// Must not be shorter than the hold time, or pruning would drop a claim that still has to refuse a
// repeat.
constexpr qint64 kClaimKeptMs = 8'000;

QString idText(ChatNotificationService::Id id) { return id ? QString::number(*id) : QStringLiteral("null"); }

}  // namespace

ChatNotificationService& ChatNotificationService::instance() {
  return Registry::instance().service<ChatNotificationService>();
}

// The fallback keeps player_ non-null, which playSound relies on.
ChatNotificationService::ChatNotificationService(std::unique_ptr<ChatSoundPlayer> player)
    : player_(player ? std::move(player) : std::make_unique<MediaChatSoundPlayer>()) {}

ChatNotificationService::~ChatNotificationService() = default;

void ChatNotificationService::setCurrentOpenChat(Id accountId, Id chatId, const QString& type) {
  openAccount_ = accountId;
  openChat_ = chatId;
  // After sms 42, opening chat 43 without a type gives the tag sms_43.
  if (!type.isEmpty()) openType_ = type;
  markConversationRead(accountId, chatId, type);
  logDebug(QStringLiteral("[ChatNotificationService] Current open conversation: account=") + idText(accountId) +
           QStringLiteral(" chat=") + idText(chatId));
}

void ChatNotificationService::clearCurrentOpenChat() {
  openAccount_.reset();
  openChat_.reset();
  // Without this, a later open without a type would inherit the closed conversation's type.
  openType_.reset();
  logDebug(QStringLiteral("[ChatNotificationService] Current open chat cleared"));
}

// A screen that closes late, after another conversation was opened, does not match and so leaves
// the newer one in place.
void ChatNotificationService::clearCurrentOpenChatIf(Id accountId, Id chatId, const QString& type) {
  if (isCurrentOpenChat(accountId, chatId, type)) clearCurrentOpenChat();
}

bool ChatNotificationService::isCurrentOpenChat(Id accountId, Id chatId, const QString& type) const {
  // Two missing ids would compare equal, so a missing chat id is refused first.
  if (!chatId || chatId != openChat_) return false;
  if (!type.isEmpty() && openType_ && *openType_ != type) return false;
  if (type.isEmpty() && openType_ == QLatin1String("fax")) return false;
  return openAccount_ == accountId;
}

std::optional<QString> ChatNotificationService::currentNotificationTag() const {
  if (!openType_ || !openChat_) return std::nullopt;
  return ChatNotificationTags::tagFor(*openType_, *openChat_);
}

bool ChatNotificationService::isConversationVisible(const QString& tag) const {
  return currentNotificationTag() == tag;
}

void ChatNotificationService::markConversationRead(Id accountId, Id chatId, const QString& type) {
  // The key holds no type, so a fax numbered 42 would otherwise mark chat 42 as read.
  if (!accountId || !chatId || type == QLatin1String("fax")) return;
  readKeys_.insert(ChatNotificationTags::readKey(*accountId, *chatId));
}

void ChatNotificationService::clearConversationRead(Id accountId, Id chatId) {
  if (accountId && chatId) readKeys_.remove(ChatNotificationTags::readKey(*accountId, *chatId));
}

bool ChatNotificationService::isConversationRead(Id accountId, Id chatId) const {
  return accountId && chatId && readKeys_.contains(ChatNotificationTags::readKey(*accountId, *chatId));
}

bool ChatNotificationService::claimIncomingBanner(const QString& id, const QString& scope) {
  const QString idPart = id.isEmpty() ? QStringLiteral("0") : id;
  const QString key = scope.isEmpty() ? idPart : scope + QLatin1Char(':') + idPart;
  const QDateTime now = Clock::current().now();
  for (auto it = claims_.begin(); it != claims_.end();) {
    if (it.value().msecsTo(now) > kClaimKeptMs)
      it = claims_.erase(it);
    else
      ++it;
  }
  auto held = claims_.constFind(key);
  // A refused call does not renew the stored time. Calls for one key at 0, 4 and 7 seconds are
  // granted, refused and granted, so a steady stream of messages still alerts.
  if (held != claims_.constEnd() && held.value().msecsTo(now) < kClaimHoldMs) return false;
  claims_.insert(key, now);
  return true;
}

void ChatNotificationService::playOtherChatSound() { playSound("other"); }

void ChatNotificationService::playCurrentChatSound() { playSound("current"); }

// Both callers play the same sound; the word only changes the log line.
void ChatNotificationService::playSound(const char* which) {
  const QString name = QString::fromLatin1(which);
  try {
    player_->playChatSound();
    logDebug(QStringLiteral("[ChatNotificationService] Playing ") + name + QStringLiteral(" chat sound"));
  } catch (const std::exception& e) {
    logError(QStringLiteral("[ChatNotificationService] Error playing ") + name + QStringLiteral(" chat sound"),
             {.error = QString::fromUtf8(e.what()), .showStack = false});
  }
}

}  // namespace tolvane

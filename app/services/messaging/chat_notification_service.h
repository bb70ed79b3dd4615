#pragma once

// The process-wide record of which conversation is open on screen, which conversations were read on this
// device, which alerts were claimed lately (one alert per conversation within 6 s, whichever of the
// realtime socket and the push channel delivers first), and the chat sound. Memory only: nothing of it
// survives the process.

#include "services/messaging/chat_notification_ports.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace tolvane {

class ChatNotificationService {
 public:
  using Id = std::optional<qint64>;

  static ChatNotificationService& instance();

  // Without a player, the chat sound asset is played on the default speaker.
  explicit ChatNotificationService(std::unique_ptr<ChatSoundPlayer> player = nullptr);
  ~ChatNotificationService();

  // Makes the conversation the open one and marks it read. An empty type keeps the previous open type.
  void setCurrentOpenChat(Id accountId, Id chatId, const QString& type);
  void clearCurrentOpenChat();
  // Clears only while isCurrentOpenChat holds for the same arguments.
  void clearCurrentOpenChatIf(Id accountId, Id chatId, const QString& type = {});
  // Same chat id and account; a given type must match the open one, and an untyped test never matches an
  // open fax thread.
  bool isCurrentOpenChat(Id accountId, Id chatId, const QString& type = {}) const;
  // Open type "_" open chat id; none unless both are present.
  std::optional<QString> currentNotificationTag() const;
  bool isConversationVisible(const QString& tag) const;
  Id currentOpenAccountId() const { return openAccount_; }

  // Read marks by account and chat id; faxes keep none here.
  void markConversationRead(Id accountId, Id chatId, const QString& type = {});
  void clearConversationRead(Id accountId, Id chatId);
  bool isConversationRead(Id accountId, Id chatId) const;

  // True when this call claims the alert of scope ":" id (or the id alone without scope); false when the
  // key was claimed less than 6 s ago. A missing id counts as "0".
  bool claimIncomingBanner(const QString& id, const QString& scope = {});

  // The chat sound for a message of another conversation / of the open one. Never throws.
  void playOtherChatSound();
  void playCurrentChatSound();

 private:
  void playSound(const char* which);

  std::unique_ptr<ChatSoundPlayer> player_;
  Id openAccount_;
  Id openChat_;
  std::optional<QString> openType_;
  QSet<QString> readKeys_;
  QHash<QString, QDateTime> claims_;
};

}  // namespace tolvane

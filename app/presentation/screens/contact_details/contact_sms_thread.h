#pragma once

// The SMS conversation with the contact shown: the line it is sent from and whether that line may send, the
// conversation's messages (kept live from the realtime socket), the sends with their queued, sent and
// failed states, and the read marks while the conversation is on screen.

#include "core/clock.h"
#include "core/observable.h"
#include "models/chat_attachment_model.h"
#include "models/did_model.h"
#include "models/sms_message_model.h"
#include "models/sms_sender_eligibility_model.h"
#include "models/team_chat_model.h"
#include "presentation/screens/contact_details/contact_page_context.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

namespace tolvane {

class ContactSmsThread : public QObject {
  Q_OBJECT
 public:
  explicit ContactSmsThread(const ContactPageContext& page, QObject* parent = nullptr);
  ~ContactSmsThread() override;

  ObservableList<SmsMessageModel> smsMessages;
  Observable<std::optional<qint64>> smsChatId;
  Observable<std::optional<SmsSenderEligibility>> senderEligibility;
  Observable<bool> isSendingMessage{false};

  // Follows the inbox's sending line: another line shows that line's conversation with the contact.
  void bindLineListener();
  // The sending line: the inbox's choice, else the user's own lines, then those of the call queues, then the
  // organisation's.
  std::optional<DidModel> resolveDid() const;
  QCoro::Task<> refreshSmsSenderEligibility();
  bool isSmsSendBlocked() const;
  std::optional<QString> smsSendBlockedReason() const;

  QCoro::Task<> fetchSmsMessages(bool useCache = true);
  QCoro::Task<> sendMessageWithAttachments(QString text, QList<ChatAttachmentModel> attachments);
  // A message from the realtime socket.
  void onIncomingSms(qint64 accountId, const std::optional<TeamChatMessage>& message);
  void onConversationVisible();
  void onConversationHidden();
  // Another contact is shown: the conversation goes, and is no longer the open one.
  void forgetConversation();

 private:
  std::optional<qint64> findCachedChatId() const;
  QCoro::Task<std::optional<qint64>> lookupChatIdFromApi(std::optional<DidModel> line);
  QCoro::Task<std::optional<qint64>> ensureChatId(quint64 ticket);
  QCoro::Task<std::optional<ContactModel>> ensureSavedContact(DidModel line, quint64 ticket);
  QCoro::Task<> sendOne(qint64 chatId, QString text, QList<ChatAttachmentModel> attachments);
  void markChatOpen(qint64 chatId);
  void clearOpenChat();

  const ContactPageContext& page_;
  bool isConversationVisible_ = false;
  int sendsInFlight_ = 0;
  Generation eligibilityGeneration_;
};

}  // namespace tolvane

#pragma once

// SMS conversations of one line, the messages of one conversation, whether lines may send SMS, and the
// organisation's contacts.

#include "models/base_response_model.h"
#include "models/chat_attachment_model.h"
#include "models/contact_model.h"
#include "models/sms_message_model.h"
#include "models/sms_model.h"
#include "models/sms_sender_eligibility_model.h"

#include <QCoro/QCoroTask>
#include <QMap>

#include <optional>

namespace tolvane {

class SmsService {
 public:
  static SmsService& instance();

  QCoro::Task<BaseResponseModel<QList<SmsModel>>> getConversations(std::optional<qint64> didId, int limit = 20,
                                                                   int page = 1);
  // Oldest first; a message without time counts as 1 January 1970, local time.
  QCoro::Task<QList<SmsMessageModel>> getMessages(qint64 conversationId);
  // Nothing is sent for no ids.
  QCoro::Task<QMap<qint64, SmsSenderEligibility>> getSenderEligibility(QList<qint64> didIds);
  QCoro::Task<std::optional<SmsSenderEligibility>> getSenderEligibilityForDid(qint64 didId);
  QCoro::Task<QList<ContactModel>> getContacts();
  // The id of the line's conversation with the contact, created when there is none; none when the reply
  // names no conversation. Errors reach the caller.
  QCoro::Task<std::optional<qint64>> createOrGetChat(qint64 contactId, qint64 didId);
  // A new active contact owned by the user on that line; none when the reply holds no contact. Errors reach
  // the caller.
  QCoro::Task<std::optional<ContactModel>> createContact(qint64 didId, QString name, QString phoneNumber,
                                                         qint64 userId);
  // The message as stored by the server, none when the reply holds none. Errors reach the caller.
  QCoro::Task<std::optional<SmsMessageModel>> sendMessage(QString text, qint64 chatId);
  // The same with the files inline in the body, in the given order; no files is `sendMessage`.
  QCoro::Task<std::optional<SmsMessageModel>> sendMessageWithAttachments(QList<ChatAttachmentModel> attachments,
                                                                         QString text, qint64 chatId);
};

}  // namespace tolvane

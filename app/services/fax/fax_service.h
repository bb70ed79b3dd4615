#pragma once

// The fax REST calls: conversations, starting one, sending documents with upload progress, retrying and
// deleting faxes, marking read, the contacts of the new-fax sheet, and the download of a fax's file.

#include "data_sources/api_datasource.h"
#include "models/contact_model.h"
#include "models/fax_conversation_model.h"
#include "services/fax/fax_rules.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace tolvane {

struct FaxDownloadedFile {
  QByteArray bytes;  // exactly as received
  QString fileName;  // never empty
};

struct FaxStartedConversation {
  FaxConversation chat;
  QString name;   // may be empty
  QString phone;  // may be empty
};

// Oldest first; a message without a creation time counts as the start of 1970 (local time).
void sortFaxMessages(QList<FaxMessage>& messages);

// Stateless; every failure arrives as DataException, and nothing is retried.
class FaxService {
 public:
  static FaxService& instance();

  // Without "fax.read" nothing is asked and an empty successful list comes back.
  QCoro::Task<BaseResponseModel<QList<FaxConversation>>> getConversations(int limit = 50, int page = 1);
  // Messages oldest first, each carrying the conversation's id.
  QCoro::Task<FaxConversation> getConversation(qint64 chatId);
  // With a contact id the contact is faxed, else `to` (a number as normalizeFaxNumber gives it).
  QCoro::Task<FaxStartedConversation> startConversation(std::optional<qint64> contactId, qint64 didId,
                                                        std::optional<QString> to);
  QCoro::Task<FaxMessage> sendFax(qint64 chatId, QList<FaxLocalFile> files, ApiProgress onSendProgress = {});
  QCoro::Task<FaxMessage> retryFax(qint64 chatId, qint64 messageId);
  QCoro::Task<> deleteFax(qint64 chatId, qint64 messageId);
  QCoro::Task<> deleteConversation(qint64 chatId);
  QCoro::Task<> markRead(qint64 chatId);
  QCoro::Task<QList<ContactModel>> getContacts();
  // `createdAt` and `peer` only name the file when the server does not.
  QCoro::Task<FaxDownloadedFile> downloadFax(qint64 chatId, std::optional<DateTime> createdAt, qint64 messageId,
                                             QString peer);
};

}  // namespace tolvane

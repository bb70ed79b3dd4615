#pragma once

// The organisation's contact directory for the whole program: every contact of one organisation,
// deduplicated by number, with an index from a number's identity to its contact so that calls, toasts and
// the dialer get a name at once. It loads the directory page by page, keeps it fresh for five minutes and
// keeps a copy per organisation in the local store so names are there right after a restart.
//
// The directory in memory always belongs to one organisation: a load or a read of the store for another
// organisation starts anew, a load that was overtaken leaves no trace, and nothing is ever stored under an
// organisation the directory does not belong to.

#include "core/async.h"
#include "core/observable.h"
#include "models/base_response_model.h"
#include "models/contact_model.h"
#include "models/inbox_item_model.h"

#include <QCoro/QCoroTask>
#include <QHash>

#include <optional>

namespace tolvane {

class ContactsService {
 public:
  static constexpr const char* kStoreKey = "contact_directory_v1";
  static constexpr qint64 kFreshForMs = 300'000;
  static constexpr int kMaxPages = 50;
  static constexpr qint64 kNotificationWaitMs = 1'000;

  static ContactsService& instance();

  // Raised by one on every change of the directory.
  Observable<int> revision{0};

  const QList<ContactModel>& directory() const { return directory_; }
  // The organisation the directory in memory belongs to.
  std::optional<qint64> directoryOrganizationId() const { return directoryOrg_; }
  // The organisation of the signed-in user, else of the active account.
  static std::optional<qint64> organizationInForce();

  // Hydrated and, unless fresh (or `forceRefresh`), reloaded. Failures are logged, never raised.
  QCoro::Task<> ensureDirectoryLoaded(bool forceRefresh = false);
  // Joins the running load of the organisation in force, or starts one.
  QCoro::Task<> refreshDirectory();
  // Reads the stored directory of the organisation (default: the one in force) when memory holds none.
  QCoro::Task<> hydrateFromStorage(std::optional<qint64> organizationId = std::nullopt);
  // One page of the organisation in force; request failures pass on as DataException.
  QCoro::Task<BaseResponseModel<QList<ContactModel>>> getContacts(int page);

  // Lookups from memory; never load.
  std::optional<ContactModel> findCachedByPhone(const std::optional<QString>& number) const;
  std::optional<QString> cachedDisplayName(const std::optional<QString>& number) const;
  std::optional<QString> resolveDisplayName(const std::optional<QString>& number,
                                            const std::optional<QString>& fallbackName) const;

  // Loads when the number is not known yet.
  QCoro::Task<std::optional<QString>> resolveDisplayNameAsync(QString number, std::optional<QString> fallbackName);
  // Waits at most kNotificationWaitMs for a load. With `organizationId`, the directory's name counts only
  // when the directory belongs to that organisation.
  QCoro::Task<std::optional<QString>> resolveDisplayNameForNotification(
      QString number, std::optional<QString> fallbackName, std::optional<qint64> organizationId = std::nullopt);

  // The saved contact, merged into the directory; absent when the reply holds none.
  QCoro::Task<std::optional<ContactModel>> createContact(qint64 didId, QString name, QString phoneNumber,
                                                         qint64 userId);
  QCoro::Task<std::optional<ContactModel>> updateContact(qint64 contactId, qint64 didId, QString name,
                                                         QString phoneNumber, qint64 userId);
  void upsertInDirectory(const ContactModel& contact);

  // Sign-out: everything gone, the store's copies too.
  void clearDirectory();
  // Account switch: memory only.
  void invalidateMemoryCache();
  QCoro::Task<> clearPersistedOrganization(qint64 organizationId);

 private:
  struct Load {
    qint64 organizationId;
    quint64 ticket;
    Completion done;
  };

  bool isFresh() const;
  void setDirectory(QList<ContactModel> contacts, std::optional<qint64> organizationId);
  // Empties memory when it belongs to another organisation than `organizationId`.
  void forgetOtherOrganization(std::optional<qint64> organizationId);
  QCoro::Task<> loadDirectory(qint64 organizationId, quint64 ticket, Completion done);
  QCoro::Task<QList<ContactModel>> fetchAllContacts(qint64 organizationId);
  QCoro::Task<BaseResponseModel<QList<ContactModel>>> fetchPage(qint64 organizationId, int page);
  QCoro::Task<std::optional<ContactModel>> save(QByteArray verb, QString path, QString name, QString phoneNumber,
                                                qint64 userId, qint64 didId);
  void persistDirectory();
  const QHash<QString, ContactModel>& phoneIndex() const;

  QList<ContactModel> directory_;
  std::optional<qint64> directoryOrg_;
  mutable std::optional<QHash<QString, ContactModel>> index_;
  std::optional<Load> running_;
  quint64 loads_ = 0;
  std::optional<qint64> loadedAtMs_;
  bool hydrated_ = false;
};

// How the lists of records name their rows: the directory's name for a number, else the record's own.
InboxContext directoryNaming(std::optional<qint64> activeUserId);

}  // namespace tolvane

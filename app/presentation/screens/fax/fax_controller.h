#pragma once

// The fax page's controller: the active account's fax conversations page by page, the line new faxes are
// sent from (remembered per account), the realtime socket's fax events merged into the list, read marks,
// sending a new fax for the compose sheet and opening conversation threads, also when a tapped
// notification asks for one.

#include "core/observable.h"
#include "models/fax_conversation_model.h"
#include "models/user_model.h"
#include "presentation/screens/fax/fax_navigation.h"
#include "services/fax/fax_rules.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace tolvane {

// What the controller reaches outside the fax service; `program()` is the running program's.
struct FaxControllerPorts {
  std::function<QCoro::Task<>()> refreshProfile;   // reloads the active account's lines; may throw
  std::function<std::optional<qint64>()> takePendingOpen;  // a tapped notification's chat id, once
  std::function<QString()> currentRoute;
  std::function<QVariant()> currentArguments;
  std::function<void(const QVariant&)> pushThread;
  std::function<void(const QVariant&)> replaceWithThread;
  std::function<void()> afterSend;  // the dialer's recent activity
  static FaxControllerPorts program();
};

class FaxController : public QObject {
  Q_OBJECT
 public:
  explicit FaxController(FaxControllerPorts ports = FaxControllerPorts::program(), QObject* parent = nullptr);
  ~FaxController() override;

  // None until the first page arrived.
  Observable<std::optional<QList<FaxConversation>>> items;
  Observable<std::optional<QString>> error;  // the last page request failed
  Observable<bool> loadingPage;
  Observable<std::optional<DidModel>> selectedLine;

  bool hasMorePages() const { return nextPage_.has_value(); }
  bool selectedLineBlocked() const;
  bool showComposer() const;
  QList<DidModel> allDids() const;

  QCoro::Task<> refresh();
  QCoro::Task<> loadMore();
  QCoro::Task<> refreshLines();
  QCoro::Task<> reloadForAccount();
  void onPageVisible();
  void consumePendingOpen();
  void openThread(const FaxThreadArgs& args);
  // None when nothing was sent; every refusal and failure is shown to the user.
  QCoro::Task<std::optional<FaxThreadArgs>> sendNewFax(std::optional<qint64> contactId, QList<FaxLocalFile> files,
                                                       std::function<void(double)> onProgress,
                                                       std::optional<QString> typedNumber);
  // Asks first; only for users who may delete faxes. A failure is shown and leaves the list as it was.
  QCoro::Task<> confirmDeleteConversation(FaxConversation conversation);
  void removeConversation(qint64 chatId);
  // Called by the realtime socket for every fax event of any signed-in account.
  void onSocket(qint64 accountUserId, const std::optional<FaxSocketEvent>& event);

  static QString storeKey(qint64 userId);

 private:
  QCoro::Task<> fetchPage(int page, bool replace);
  void restart();
  void merge(const FaxSocketEvent& event);
  void replaceItem(qint64 chatId, const std::function<FaxConversation(const FaxConversation&)>& change);
  std::optional<DidModel> pickLine() const;
  void setLineQuietly(std::optional<DidModel> line);

  FaxControllerPorts ports_;
  std::optional<int> nextPage_;
  int fetchesInFlight_ = 0;
  QList<std::optional<FaxSocketEvent>> deferred_;  // socket events that arrived during a page load
  quint64 listGeneration_ = 0;
  bool restoring_ = false;
  bool closed_ = false;
};

}  // namespace tolvane

#pragma once

// One fax conversation: its faxes oldest first (the fax just sent shows at once), kept current from the
// realtime socket, marked read, further documents sent into it with progress, failed faxes retried, single
// faxes or the whole conversation deleted, and the fax list and the dialer kept in step.

#include "core/observable.h"
#include "models/fax_message_model.h"
#include "presentation/screens/fax/fax_navigation.h"
#include "services/fax/fax_rules.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace tolvane {

// What the controller reaches outside the fax service; `program()` is the running program's.
struct FaxThreadPorts {
  std::function<void()> afterChange;   // the fax list and the dialer's recent activity refresh
  std::function<void(qint64)> removedConversation;
  std::function<void()> leave;          // the page goes back
  static FaxThreadPorts program();
};

class FaxThreadController : public QObject {
  Q_OBJECT
 public:
  explicit FaxThreadController(FaxThreadArgs args, FaxThreadPorts ports = FaxThreadPorts::program(),
                               QObject* parent = nullptr);
  ~FaxThreadController() override;

  const FaxThreadArgs& args() const { return args_; }
  std::optional<qint64> didId() const { return lineId.value(); }

  Observable<QList<FaxMessage>> messages;
  Observable<QList<FaxLocalFile>> files;
  Observable<QString> contactName;
  Observable<QString> contactPhone;
  Observable<bool> loading{true};
  Observable<bool> sending{false};
  Observable<double> progress{0};
  Observable<std::optional<QString>> error;
  // The conversation's line: from the arguments, then from the loaded conversation (a thread opened from a
  // notification learns it only then, and with it whether it may send).
  Observable<std::optional<qint64>> lineId;

  bool lineBlocked() const;
  bool showComposer() const;

  QCoro::Task<> load();
  QCoro::Task<> send();
  QCoro::Task<> retry(FaxMessage message);
  void pickFiles();
  void addFiles(const QStringList& paths);
  void removeFile(int index);
  QCoro::Task<> confirmDelete(FaxMessage message);
  QCoro::Task<> confirmDeleteConversation();
  // Called by the realtime socket for every fax event of any signed-in account.
  void onSocket(qint64 accountUserId, const std::optional<FaxSocketEvent>& event);

  // The tag the route registers this opening's controller under ("fax-thread-<chat>-<n>").
  static QString nextTag(qint64 chatId);

 private:
  void upsert(FaxMessage message);
  void markReadQuietly();

  FaxThreadArgs args_;
  FaxThreadPorts ports_;
  bool closed_ = false;
};

}  // namespace tolvane

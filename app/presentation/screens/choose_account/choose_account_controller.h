#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include "core/observable.h"
#include "presentation/bindings/account_services.h"

namespace tolvane {

class NeighbourServices;

// The account chooser: one of the signed-in accounts becomes active and the shell opens, or every account
// is signed out. A fresh controller for every opening.
class ChooseAccountController : public QObject {
  Q_OBJECT
 public:
  ChooseAccountController(AccountServices& accounts, NeighbourServices& neighbours, QObject* parent = nullptr);

  Observable<bool> isBusy{false};
  QList<AccountSummary> accounts() const { return accounts_.accounts(); }
  AccountServices& sessions() const { return accounts_; }

  // After the screen's first frame: leaves at once when there is nothing to choose.
  QCoro::Task<> onReady();
  QCoro::Task<> selectAccount(qint64 userId);
  QCoro::Task<> logoutAll();

 private:
  AccountServices& accounts_;
  NeighbourServices& neighbours_;
  bool ready_ = false;
};

}  // namespace tolvane

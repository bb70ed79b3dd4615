#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class QPushButton;

namespace tolvane {

class AccountServices;
class NeighbourServices;

// "/billing-suspended": the active account's billing is suspended. Check again, add another account, or sign
// the suspended account out. It holds no state of its own; the user's back action cannot leave it.
class BillingSuspendedScreen : public QWidget {
  Q_OBJECT
 public:
  BillingSuspendedScreen(AccountServices& accounts, NeighbourServices& neighbours, QWidget* parent = nullptr);

  QCoro::Task<> refresh();
  QCoro::Task<> addAccount();
  QCoro::Task<> logout();

 private:
  AccountServices& accounts_;
  NeighbourServices& neighbours_;
};

}  // namespace tolvane

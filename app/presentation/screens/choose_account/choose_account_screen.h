#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "presentation/bindings/account_services.h"

class QVBoxLayout;

namespace tolvane {

class ChooseAccountController;
class LoadingIndicator;

// One signed-in account: icon, name (or e-mail) in bold, e-mail, organisation, and a chevron.
class AccountTile : public QWidget {
  Q_OBJECT
 public:
  AccountTile(const AccountSummary& account, std::function<void()> onTap, QWidget* parent = nullptr);
  // The texts of the tile's lines, top to bottom.
  QStringList lines() const;

 private:
  QStringList lines_;
};

// "/choose-account": pick the account to use, or sign every account out. The user's back action cannot
// leave it.
class ChooseAccountScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ChooseAccountScreen(ChooseAccountController* controller, QWidget* parent = nullptr);
  QList<AccountTile*> tiles() const;

 private:
  void rebuild();
  void scheduleReady();
  QPointer<ChooseAccountController> controller_;
  QWidget* card_;
  QVBoxLayout* tiles_;
  QList<AccountTile*> current_;
  LoadingIndicator* spinner_;
};

}  // namespace tolvane

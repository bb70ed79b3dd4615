#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include "core/observable.h"

namespace tolvane {

class AccountServices;
class NeighbourServices;

// Decides where the application goes from the splash: the sign-in screen, the account chooser, or the shell
// with the active account's SIP registration started and its profile refreshed.
class SplashController : public QObject {
  Q_OBJECT
 public:
  explicit SplashController(AccountServices& accounts, NeighbourServices& neighbours, QObject* parent = nullptr);

  Observable<bool> animate{false};

  // Once, when the splash page is on screen: starts the animations and runs the decision.
  QCoro::Task<> onReady();
  QCoro::Task<> checkStatus();

 private:
  QString chooserOrLogin() const;
  bool stillOnSplash() const;
  void goIfStillOnSplash(const QString& route);
  void openShellAndHandleLaunchNotification();

  AccountServices& accounts_;
  NeighbourServices& neighbours_;
};

}  // namespace tolvane

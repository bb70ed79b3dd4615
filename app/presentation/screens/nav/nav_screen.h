#pragma once

// The view of the shell route "/nav": the animated drawer behind the page, and on the page the tab body
// above the bottom bar. While a call is busy the user's back action cannot leave the shell.

#include <QPointer>
#include <QString>
#include <QWidget>

namespace tolvane {

class AnimatedDrawerScreen;
class NavBar;
class NavController;

class NavScreen : public QWidget {
  Q_OBJECT
 public:
  explicit NavScreen(NavController* controller, QWidget* parent = nullptr);

  AnimatedDrawerScreen* drawerScreen() const { return drawer_; }
  NavBar* bar() const { return bar_; }
  QWidget* tabBody() const { return body_; }
  // The view key of the tab body on screen ("home_101_101_2", "embedded_contact_profile", ...).
  QString tabBodyKey() const { return bodyKey_; }

 private:
  void rebuild();
  void updateTabBody();
  void updateBar();
  void updateBackGuard();
  QString wantedBodyKey(int* tab) const;

  QPointer<NavController> controller_;
  AnimatedDrawerScreen* drawer_ = nullptr;
  QWidget* page_ = nullptr;
  QWidget* tabArea_ = nullptr;
  // The tab's view may go with its controller (an account's controllers are disposed together).
  QPointer<QWidget> body_;
  NavBar* bar_ = nullptr;
  QString bodyKey_;
};

}  // namespace tolvane

#pragma once

// The frame of the pages the drawer opens (preferences, calendar, meetings, fax): the same drawer, the app
// bar and the page's content, so the drawer is reachable from those pages too. Its own entries toggle its
// own drawer.

#include <QWidget>

namespace tolvane {

class AnimatedDrawerScreen;
class NavAppbar;

class DrawerPageShell : public QWidget {
  Q_OBJECT
 public:
  // Takes ownership of the views; `floatingActionButton` and `trailing` may be null.
  DrawerPageShell(QWidget* body, QWidget* floatingActionButton = nullptr, QWidget* trailing = nullptr,
                  QWidget* parent = nullptr);

  AnimatedDrawerScreen* drawerScreen() const { return drawer_; }
  NavAppbar* appBar() const { return appBar_; }
  QWidget* body() const { return body_; }

  void toggleDrawer();
  void goHome();
  void openPreferences();
  void openCalendar();
  void openFax();
  void openMeetings();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeActionButton();

  AnimatedDrawerScreen* drawer_;
  NavAppbar* appBar_;
  QWidget* body_;
  QWidget* page_;
  QWidget* actionButton_;
};

}  // namespace tolvane

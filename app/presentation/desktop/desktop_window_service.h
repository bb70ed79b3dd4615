#pragma once

// The application as a desktop program: the main window's size at start-up, its close button hiding it to
// the tray (the process, its registrations and realtime lines stay; with no tray to come back from, the close
// button quits instead), the tray icon with "Open App" and
// "Close App", the window's visible/focused state that decides between an operating-system toast and an
// in-app one, and the one orderly way to quit.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSizeF>

#include <functional>
#include <optional>

#include "core/observable.h"
#include "services/notifications/notification_ports.h"

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace tolvane {

class DesktopWindowService : public QObject, public NotificationWindow {
  Q_OBJECT
 public:
  // Runs once quitting has closed the window; the program's default leaves the event loop with `code`.
  using ExitProcess = std::function<void(int code)>;
  // Asked at each close; the program's default asks the desktop whether a tray is there.
  using TrayAvailable = std::function<bool()>;

  explicit DesktopWindowService(QWidget* window, ExitProcess exitProcess = {}, TrayAvailable trayAvailable = {});
  ~DesktopWindowService() override;

  Observable<bool> isWindowVisible{true};
  Observable<bool> isWindowFocused{true};
  // Set and cleared by the call bubble's host.
  Observable<bool> isCallBubbleActive{false};
  // Run first by `quitApplication`: closes the call bubble's window; a failure is ignored. Filled by the call
  // bubble's host, apart from `onBeforeQuit`, which start-up sets to its own hook.
  std::function<QCoro::Task<>()> closeCallBubble;
  // Run by `quitApplication` before the window closes (hanging up the call), at most 2 s.
  std::function<QCoro::Task<>()> onBeforeQuit;
  // Run by `quitApplication` after that, just before the window closes and the event loop ends: lets the work
  // still under way end (it bounds its own wait).
  std::function<QCoro::Task<>()> onBeforeExit;

  // First call only: sizes and centres the window and takes over its close button.
  void initialize();
  // First call only, once the window's first frame is drawn: the desktop's tray is asked over the session
  // bus, which the first frame must not wait on.
  void showTrayIcon();
  void showAndFocusWindow() override;
  // The end of start-up brings the window forward, unless the user closed it to the tray while the program
  // was still starting: it would reappear after being put away.
  void revealAfterStartUp();
  bool shouldShowSystemAlert() override;
  // The tray's "Close App": ends once, whatever calls it again meanwhile.
  QCoro::Task<> quitApplication();

  bool isQuitting() const { return quitting_; }
  QSystemTrayIcon* trayIcon() const { return tray_; }
  QMenu* trayMenu() const { return menu_; }

  // The primary display's work area (without the taskbar); its full size when it reports none; 1100 x 860
  // without a display.
  static QSizeF primaryWorkArea();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> window_;
  ExitProcess exitProcess_;
  TrayAvailable trayAvailable_;
  bool initialised_ = false;
  bool quitting_ = false;
  bool closedToTray_ = false;
  QSystemTrayIcon* tray_ = nullptr;
  QMenu* menu_ = nullptr;
};

}  // namespace tolvane

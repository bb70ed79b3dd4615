/*
 * Runs the main window's life on the desktop: first size and place, tray icon, closing to the
 * tray, and an orderly quit. The event filter that initialize installs turns a close into a hide,
 * or into a quit without a tray, and keeps isWindowVisible and isWindowFocused current for
 * shouldShowSystemAlert. quitApplication goes through its steps once, in a fixed order, and goes
 * on to the exit even when the bubble or onBeforeQuit fails.
 */
#include "presentation/desktop/desktop_window_service.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindowStateChangeEvent>

#include <memory>

#include "core/clock.h"
#include "core/utils/app_logger.h"
#include "presentation/desktop/desktop_window_constraints.h"

namespace tolvane {
namespace {

// The warning in quitApplication spells this limit out as 2 s, so the two change together.
constexpr qint64 kBeforeQuitLimitMs = 2'000;
constexpr qint64 kAfterHangUpMs = 250;

// The outcome of a step that runs with a time limit: finished, failed (with its error) or out of time.
struct Bounded {
  bool finished = false;
  std::optional<QString> error;
  bool timedOut = false;
  // Empty while the step still runs inside await_suspend. settle empties it before resuming, so
  // the caller is resumed at most once.
  std::coroutine_handle<> waiting;
  ClockTimer limit;

  void settle() {
    if (auto h = std::exchange(waiting, {})) h.resume();
  }
};

// Takes both arguments by value: a step that outlasts its limit still needs them after the caller
// has moved on.
QCoro::Task<> runInto(std::function<QCoro::Task<>()> step, std::shared_ptr<Bounded> state) {
  try {
    co_await step();
  } catch (const std::exception& e) {
    state->error = QString::fromUtf8(e.what());
  }
  // The time-out has already resumed the caller, so a late finish must not touch it again.
  if (state->timedOut) co_return;
  state->finished = true;
  state->limit.stop();
  state->settle();
}

// Awaits `step` for at most `ms` on the application's clock; a step still running then goes on alone.
struct WithinLimit {
  std::function<QCoro::Task<>()> step;
  qint64 ms;
  std::shared_ptr<Bounded> state = std::make_shared<Bounded>();

  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> waiting) {
    // A step that completes at once resumes nobody: the caller goes on without suspending.
    runInto(step, state);
    if (state->finished) return false;
    state->waiting = waiting;
    // The timer lives inside the state, so a shared pointer in its callback would keep the state
    // alive in a cycle.
    std::weak_ptr<Bounded> weak = state;
    state->limit.start(ms, [weak] {
      if (auto s = weak.lock()) {
        s->timedOut = true;
        s->settle();
      }
    });
    return true;
  }
  std::shared_ptr<Bounded> await_resume() const { return state; }
};

}  // namespace

DesktopWindowService::DesktopWindowService(QWidget* window, ExitProcess exitProcess, TrayAvailable trayAvailable)
    : window_(window), exitProcess_(std::move(exitProcess)), trayAvailable_(std::move(trayAvailable)) {
  if (!exitProcess_) exitProcess_ = [](int code) { QCoreApplication::exit(code); };
  if (!trayAvailable_) trayAvailable_ = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
}

DesktopWindowService::~DesktopWindowService() {
  if (window_) window_->removeEventFilter(this);
  // The menu has no parent and setContextMenu does not take ownership, so it is deleted here.
  delete menu_;
}

// Falls back from the work area to the full screen to the default size, so callers do not get an
// empty size.
QSizeF DesktopWindowService::primaryWorkArea() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QSize visible = screen->availableSize();
    if (visible.width() > 0 && visible.height() > 0) return visible;
    const QSize full = screen->size();
    if (full.width() > 0 && full.height() > 0) return full;
  }
  return desktop_window_constraints::kDefaultSize;
}

void DesktopWindowService::initialize() {
  if (initialised_ || !window_) return;
  initialised_ = true;
  const QSizeF workArea = primaryWorkArea();
  const QSize size = desktop_window_constraints::defaultSizeForWorkArea(workArea).toSize();
  window_->setMinimumSize(desktop_window_constraints::minimumSizeForWorkArea(workArea).toSize());
  window_->resize(size);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(), size);
    // Centred on availableGeometry, not on its size alone, since a panel at the top or left shifts
    // its origin.
    frame.moveCenter(screen->availableGeometry().center());
    window_->move(frame.topLeft());
  }
  window_->installEventFilter(this);
}

void DesktopWindowService::showTrayIcon() {
  if (tray_) return;
  // Only a warning: Qt adds a visible icon by itself once a tray appears.
  if (!trayAvailable_())
    logWarning(QStringLiteral("[DesktopWindowService] Failed setting tray icon: no system tray"));
  tray_ = new QSystemTrayIcon(QIcon(QStringLiteral(":/assets/images/logo.svg")), this);
  tray_->setToolTip(QStringLiteral("Tolvane"));
  menu_ = new QMenu;
  QAction* open = menu_->addAction(QStringLiteral("Open App"));
  open->setObjectName(QStringLiteral("open_app"));
  menu_->addSeparator();
  QAction* quit = menu_->addAction(QStringLiteral("Close App"));
  quit->setObjectName(QStringLiteral("quit_app"));
  connect(open, &QAction::triggered, this, [this] { showAndFocusWindow(); });
  connect(quit, &QAction::triggered, this, [this] { quitApplication(); });
  tray_->setContextMenu(menu_);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) showAndFocusWindow();
  });
  tray_->show();
}

void DesktopWindowService::showAndFocusWindow() {
  if (!window_) return;
  closedToTray_ = false;
  // Only for a minimised window, as showNormal would also undo a maximised one.
  if (window_->isMinimized()) window_->showNormal();
  window_->show();
  window_->raise();
  window_->activateWindow();
  // Set at once instead of waiting for the activation event, so an alert judged right after this
  // sees the window in front.
  isWindowVisible.set(true);
  isWindowFocused.set(true);
}

void DesktopWindowService::revealAfterStartUp() {
  // A user who closed the window during start-up keeps it in the tray.
  if (!closedToTray_) showAndFocusWindow();
}

bool DesktopWindowService::shouldShowSystemAlert() {
  // The bubble already shows the call, so a system alert would announce it twice.
  if (isCallBubbleActive()) return false;
  return !isWindowVisible() || !isWindowFocused();
}

bool DesktopWindowService::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return false;
  switch (event->type()) {
    case QEvent::Close:
      // Lets the close through while quitting, even one the user makes during the quit's waits.
      if (quitting_) return false;
      event->ignore();
      if (!trayAvailable_()) {
        // Hidden without a tray, the window could never be brought back: the process would run on unseen.
        quitApplication();
        return true;
      }
      window_->hide();
      closedToTray_ = true;
      isWindowVisible.set(false);
      isWindowFocused.set(false);
      return true;
    case QEvent::WindowActivate:
      // The window manager's activation, given as the close button was pressed, can arrive after the window
      // hid to the tray: a hidden window is neither seen nor focused, and its alerts go to the desktop.
      if (!window_->isVisible()) break;
      isWindowFocused.set(true);
      isWindowVisible.set(true);
      break;
    case QEvent::WindowDeactivate:
      // Visibility stays as it is: a window behind others still counts as visible, and the lost
      // focus alone allows alerts.
      isWindowFocused.set(false);
      break;
    case QEvent::WindowStateChange: {
      const bool minimised = window_->isMinimized();
      // Only leaving the minimised state restores visibility, so maximising changes nothing here,
      // and a window restored while hidden still counts as unseen.
      const bool wasMinimised = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized;
      if (minimised)
        isWindowVisible.set(false);
      else if (wasMinimised)
        isWindowVisible.set(window_->isVisible());
      break;
    }
    default:
      break;
  }
  return false;
}

QCoro::Task<> DesktopWindowService::quitApplication() {
  if (quitting_) co_return;
  // Set before the first wait, so a second quit request returns at once instead of repeating the
  // steps.
  quitting_ = true;
  QPointer<DesktopWindowService> self(this);
  if (closeCallBubble) {
    try {
      co_await closeCallBubble();
    } catch (const std::exception&) {
    }
    if (!self) co_return;
  }
  if (onBeforeQuit) {
    WithinLimit step{onBeforeQuit, kBeforeQuitLimitMs};
    const std::shared_ptr<Bounded> outcome = co_await step;
    if (outcome->timedOut || outcome->error) {
      logWarning(QStringLiteral("[DesktopWindowService] onBeforeQuit failed: ") +
                 (outcome->timedOut ? QStringLiteral("timed out after 2 s") : *outcome->error));
    } else {
      // The pause follows only a step that finished; after a failure or time-out the quit goes
      // straight on.
      co_await delay(kAfterHangUpMs);
    }
  }
  if (self && onBeforeExit) co_await onBeforeExit();
  if (!self) co_return;
  // Removed first, so the close below goes to the window itself and not through the tray handling.
  if (window_) window_->removeEventFilter(this);
  if (tray_) tray_->hide();
  if (window_) window_->close();
  exitProcess_(0);
}

}  // namespace tolvane

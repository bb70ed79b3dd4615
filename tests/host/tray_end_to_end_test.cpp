// The real program on a virtual X display with a window manager, and a tray on a private D-Bus session: the
// window's close button hides it and the program runs on, the tray's "Open App" brings it back, and "Close
// App" ends the program with exit code 0. The test clicks as a user would: the close through the window
// manager's key, the tray entries through the menu the program publishes.
#include <gtest/gtest.h>

#include <QProcess>

#include "doubles/notifications/notification_bus.h"
#include "doubles/tray/status_notifier_watcher.h"
#include "host_config.h"
#include "support/test_environment.h"

using tolvane::test::binaryPath;
using tolvane::test::NotificationBus;
using tolvane::test::StatusNotifierWatcher;
using tolvane::test::waitUntil;
using tolvane::test::writeHostConfig;

namespace {

// Xvfb on the first free display, with openbox managing its windows.
class XSession {
 public:
  XSession() {
    xvfb_.start(QStringLiteral("Xvfb"),
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                 QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                 QStringLiteral("-noreset")});
    if (!xvfb_.waitForStarted(5000) || !waitUntil([&] { return xvfb_.canReadLine(); }, 10000)) return;
    display_ = QLatin1Char(':') + QString::fromUtf8(xvfb_.readLine()).trimmed();
    openbox_.setProcessEnvironment(environment());
    openbox_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    // The window manager is there once it has announced itself on the root window.
    ok_ =
        openbox_.waitForStarted(5000) &&
        waitUntil(
            [&] {
              return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                  .contains(QLatin1String("window id"));
            },
            10000);
  }
  ~XSession() {
    for (QProcess* p : {&openbox_, &xvfb_}) {
      p->terminate();
      if (!p->waitForFinished(3000)) p->kill();
      p->waitForFinished(1000);
    }
  }
  bool ok() const { return ok_; }
  const QString& display() const { return display_; }

  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    return env;
  }
  // Standard output of a tool run on this display.
  QString run(const QString& program, const QStringList& args) const {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }
  // Ids of the mapped windows titled `title`.
  QStringList visibleWindows(const QString& title) const {
    return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

 private:
  QProcess xvfb_;
  QProcess openbox_;
  QString display_;
  bool ok_ = false;
};

TEST(TrayEndToEnd, CloseHidesToTheTrayOpenAppRestoresCloseAppExitsZero) {
  XSession x;
  ASSERT_TRUE(x.ok()) << "Xvfb with openbox";
  NotificationBus bus;
  ASSERT_TRUE(bus.ok()) << qPrintable(bus.error());
  StatusNotifierWatcher tray(bus.connection());
  ASSERT_TRUE(tray.ok());
  writeHostConfig();

  QProcess host;
  QProcessEnvironment env = x.environment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
  env.insert(QStringLiteral("TOLVANE_HOST_TRACE"), QStringLiteral("1"));
  // In the sanitizer build the program loads GStreamer: full allocation stacks let the leak check recognise
  // the library allocations that tests/lsan.supp lists.
  const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
  env.insert(QStringLiteral("ASAN_OPTIONS"), asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("fast_unwind_on_malloc=0"));
  host.setProcessEnvironment(env);
  host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  host.start(binaryPath(QStringLiteral("tolvane")), {});
  ASSERT_TRUE(host.waitForStarted(10000));

  const QString title = QStringLiteral("Tolvane");
  ASSERT_TRUE(waitUntil([&] { return x.visibleWindows(title).size() == 1; }, 30000)) << "the window is shown";
  ASSERT_TRUE(waitUntil(
      [&] {
        return tray.menuLabels() == QStringList{"Open App", "Close App"};
      },
      20000))
      << "the tray icon's menu: " << qPrintable(tray.menuLabels().join(", "));

  const QString window = x.visibleWindows(title).first();
  x.run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
  x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F4")});
  EXPECT_TRUE(waitUntil([&] { return x.visibleWindows(title).isEmpty(); }, 10000)) << "closing hides the window";
  EXPECT_EQ(host.state(), QProcess::Running) << "the program runs on behind its tray icon";

  ASSERT_TRUE(tray.click(QStringLiteral("Open App")));
  EXPECT_TRUE(waitUntil([&] { return x.visibleWindows(title).size() == 1; }, 10000)) << "Open App shows it again";
  EXPECT_EQ(host.state(), QProcess::Running);

  // The program may be gone before its answer to the click reaches the bus: the exit is what counts.
  tray.click(QStringLiteral("Close App"));
  ASSERT_TRUE(waitUntil([&] { return host.state() == QProcess::NotRunning; }, 20000)) << "Close App ends the program";
  EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(host.exitCode(), 0);
}

}  // namespace

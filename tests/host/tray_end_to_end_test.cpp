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
#include "support/x_session.h"

using tolvane::test::binaryPath;
using tolvane::test::NotificationBus;
using tolvane::test::StatusNotifierWatcher;
using tolvane::test::waitUntil;
using tolvane::test::writeHostConfig;
using tolvane::test::XSession;

namespace {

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
  host.setProcessEnvironment(env);
  host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  host.start(binaryPath(QStringLiteral("tolvane")), {});
  ASSERT_TRUE(host.waitForStarted(10000));

  const QString title = QStringLiteral("Tolvane");
  // A sanitizer build on a busy machine takes long to start.
  ASSERT_TRUE(waitUntil([&] { return x.visibleWindows(title).size() == 1; }, 90000)) << "the window is shown";
  ASSERT_TRUE(waitUntil(
      [&] {
        return tray.menuLabels() == QStringList{"Open App", "Close App"};
      },
      20000))
      << "the tray icon's menu: " << qPrintable(tray.menuLabels().join(", "));

  const QString window = x.visibleWindows(title).first();
  // A sanitizer build still busy starting can miss a key sent to a window that is not yet active: pressed
  // again while the window still shows (a hidden window gets no keys, so a second press cannot close more).
  const auto closeWindow = [&] {
    x.run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F4")});
  };
  closeWindow();
  if (!waitUntil([&] { return x.visibleWindows(title).isEmpty(); }, 20000)) closeWindow();
  EXPECT_TRUE(waitUntil([&] { return x.visibleWindows(title).isEmpty(); }, 60000)) << "closing hides the window";
  EXPECT_EQ(host.state(), QProcess::Running) << "the program runs on behind its tray icon";

  ASSERT_TRUE(tray.click(QStringLiteral("Open App")));
  EXPECT_TRUE(waitUntil([&] { return x.visibleWindows(title).size() == 1; }, 60000)) << "Open App shows it again";
  EXPECT_EQ(host.state(), QProcess::Running);

  // The program may be gone before its answer to the click reaches the bus: the exit is what counts.
  tray.click(QStringLiteral("Close App"));
  // Leaving, a sanitizer build also checks the whole heap for leaks.
  ASSERT_TRUE(waitUntil([&] { return host.state() == QProcess::NotRunning; }, 90000)) << "Close App ends the program";
  EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(host.exitCode(), 0);
}

}  // namespace

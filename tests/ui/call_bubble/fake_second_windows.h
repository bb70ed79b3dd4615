#pragma once

// The second-window facility for tests: windows are records, window methods go to a handler on the
// window's channel when the test installed one (a bubble standing in), else they are answered true.

#include "services/desktop_call_bubble/second_windows.h"
#include "services/desktop_call_bubble/window_channels.h"

#include <QRegularExpression>
#include <QStringList>

namespace tolvane::test {

class FakeSecondWindows : public SecondWindows {
 public:
  QList<SecondWindowHandle> all;
  QStringList log;  // "create <args> hidden", "show 1", "hide 1", "method 1 window_blur"
  bool failShow = false;
  bool failWindowMethods = false;

  QCoro::Task<QList<SecondWindowHandle>> windows() override {
    QList<SecondWindowHandle> listed = all;  // co_return of a member would move it away
    co_return listed;
  }
  QCoro::Task<SecondWindowHandle> create(QString arguments, bool hiddenAtLaunch) override {
    log << QStringLiteral("create %1%2").arg(arguments, hiddenAtLaunch ? " hidden" : "");
    const SecondWindowHandle handle{.id = all.size() + 1, .arguments = arguments};
    all << handle;
    co_return handle;
  }
  QCoro::Task<> show(qint64 id) override {
    log << QStringLiteral("show %1").arg(id);
    if (failShow) throw std::runtime_error("show refused");
    co_return;
  }
  QCoro::Task<> hide(qint64 id) override {
    log << QStringLiteral("hide %1").arg(id);
    co_return;
  }
  QCoro::Task<QVariant> invokeWindowMethod(qint64 id, QString method) override {
    log << QStringLiteral("method %1 %2").arg(id).arg(method);
    if (failWindowMethods) throw ChannelError(ChannelError::Kind::NoHandler, "no window");
    if (WindowChannels::instance().hasHandler(windowMethodChannel(id)))
      co_return co_await WindowChannels::instance().invoke(windowMethodChannel(id), method);
    co_return true;
  }

  QStringList entries(const QString& prefix) const { return log.filter(QRegularExpression("^" + prefix)); }
};

}  // namespace tolvane::test

/*
 * Runs second windows as widgets of this process, kept in a map under ids that count up from 1.
 * Entries stay in the map for good but hold their widget weakly, so a window destroyed elsewhere
 * drops out of windows() and makes the other calls throw.
 */
#include "presentation/desktop/call_bubble/in_process_windows.h"

#include "presentation/desktop/call_bubble/call_bubble_window.h"
#include "services/desktop_call_bubble/window_channels.h"

#include <stdexcept>

namespace tolvane {

InProcessWindows::InProcessWindows(Factory factory, QObject* parent) : QObject(parent), factory_(std::move(factory)) {}

InProcessWindows::~InProcessWindows() {
  for (const Entry& entry : std::as_const(windows_)) delete entry.widget.data();
}

QWidget* InProcessWindows::existing(qint64 id) const {
  // An unknown id yields an empty entry, so it ends in the same error as a destroyed window.
  QWidget* w = windows_.value(id).widget;
  if (!w) throw std::runtime_error("no window " + std::to_string(id));
  return w;
}

QCoro::Task<QList<SecondWindowHandle>> InProcessWindows::windows() {
  QList<SecondWindowHandle> all;
  for (auto it = windows_.cbegin(); it != windows_.cend(); ++it)
    if (it->widget) all << SecondWindowHandle{.id = it.key(), .arguments = it->arguments};
  co_return all;
}

QCoro::Task<SecondWindowHandle> InProcessWindows::create(QString arguments, bool hiddenAtLaunch) {
  // Taken before the factory runs, because the window needs its id while being built; refused
  // arguments still use one up.
  const qint64 id = nextId_++;
  QWidget* w = factory_ ? factory_(id, arguments) : nullptr;
  if (!w) throw std::runtime_error("no window runs these arguments");
  windows_.insert(id, {arguments, w});
  if (!hiddenAtLaunch) w->show();
  co_return SecondWindowHandle{.id = id, .arguments = arguments};
}

QCoro::Task<> InProcessWindows::show(qint64 id) {
  existing(id)->show();
  co_return;
}

QCoro::Task<> InProcessWindows::hide(qint64 id) {
  existing(id)->hide();
  co_return;
}

QCoro::Task<QVariant> InProcessWindows::invokeWindowMethod(qint64 id, QString method) {
  // Called for its throw alone, so a missing window fails before the channel is tried.
  existing(id);
  co_return co_await WindowChannels::instance().invoke(windowMethodChannel(id), std::move(method));
}

QWidget* makeCallBubbleWindow(qint64 id, const QString& arguments) {
  if (!isCallBubbleWindow(arguments)) return nullptr;
  auto* window = new CallBubbleWindow(id);
  window->start();
  return window;
}

}  // namespace tolvane

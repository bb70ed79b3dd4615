// The team-chat room with a long history at 1100 x 860 offscreen. Opening: from the controller taking the
// messages to the first drawn frame (the newest bubbles that fill the view), with the time until the whole
// newest page of 50 is made and drawn beside it. Scrolling up: the whole walk of 100,000
// messages to the oldest, one frame each time the view reaches the top of the bubbles alive (a page of 50
// older bubbles made above, the reading position kept, the bubbles farthest below released once more than
// a few hundred live); the first, last and slowest frame, the bubbles alive and the process's memory at
// the top are counters beside the mean. The reference walks a plain list of one-line labels that keeps a
// label for every message shown: the floor under a list without a window, which grows with the walk.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "bench/support/offscreen_page.h"
#include "messaging/chat_room_tour.h"
#include "presentation/screens/chat_room/chat_room_controller.h"
#include "presentation/screens/chat_room/chat_room_screen.h"
#include "services/socket_manager.h"

namespace {

using namespace tolvane;

constexpr int kPage = MessageWindow::kPageSize;

using bench::frame;
using bench::offline;

struct Room {
  explicit Room(const TeamChatModel& chat, const std::function<void(ChatRoomScreen&)>& beforeShow = {})
      : controller(ChatRoomArguments{chat, 1}, sockets, ChatRoomPorts{}), screen(controller) {
    if (beforeShow) beforeShow(screen);
    screen.resize(1100, 860);
    screen.show();
    frame(screen);
  }
  // A line that opens nothing: no account is signed in.
  SocketManager sockets;
  ChatRoomController controller;
  ChatRoomScreen screen;
};

// The process's resident memory in MiB, from Linux's account of it.
double residentMiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
  return -1;
}

// The per-page times of one walk to the top, as counters in milliseconds.
struct PageTimes {
  double first = 0, last = 0, slowest = 0;
  void add(double ms, bool isFirst) {
    if (isFirst) first = ms;
    last = ms;
    slowest = std::max(slowest, ms);
  }
  void report(benchmark::State& state) const {
    state.counters["first_page_ms"] = first;
    state.counters["last_page_ms"] = last;
    state.counters["slowest_page_ms"] = slowest;
    state.counters["rss_at_top_MiB"] = residentMiB();
  }
};

// The moment the window's first frame with the messages has been drawn: the first turn of the event loop
// after the list's first paint (the room makes the rest of its newest page on a later one).
class FirstFrame : public QObject {
 public:
  FirstFrame(MessageWindow& list, const QElapsedTimer& clock) : list_(list), clock_(clock) {
    list.viewport()->installEventFilter(this);
  }
  double ms = -1;
  int bubbles = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !queued_ && list_.aliveCount() > 0) {
      queued_ = true;
      QMetaObject::invokeMethod(this, [this] {
        ms = clock_.nsecsElapsed() / 1e6;
        bubbles = list_.aliveCount();
      }, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  MessageWindow& list_;
  const QElapsedTimer& clock_;
  bool queued_ = false;
};

// The iteration's time is the first frame's; the whole newest page made and drawn is a counter beside it.
void BM_OpenRoom(benchmark::State& state) {
  offline();
  const TeamChatModel chat = test::frontDeskGroup(static_cast<int>(state.range(0)));
  QElapsedTimer clock;
  std::vector<double> pages;
  int firstBubbles = 0;
  for (auto _ : state) {
    std::unique_ptr<FirstFrame> first;
    clock.start();
    auto room = std::make_unique<Room>(chat, [&](ChatRoomScreen& screen) {
      first = std::make_unique<FirstFrame>(*screen.messageScroll(), clock);
    });
    pages.push_back(clock.nsecsElapsed() / 1e6);
    if (room->screen.bubbles().size() != kPage) state.SkipWithError("the room did not show its newest page");
    if (first->ms < 0) state.SkipWithError("the room drew no frame");
    state.SetIterationTime(first->ms / 1e3);
    firstBubbles = first->bubbles;
    first.reset();
    room.reset();
    QApplication::processEvents();
  }
  std::sort(pages.begin(), pages.end());
  state.counters["first_frame_bubbles"] = firstBubbles;
  state.counters["whole_page_ms"] = pages.empty() ? 0 : pages[pages.size() / 2];
}
BENCHMARK(BM_OpenRoom)->Arg(1'000)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);

// One iteration is one page, from the newest to the oldest.
void BM_ScrollRoomUp(benchmark::State& state) {
  offline();
  const int count = static_cast<int>(state.range(0));
  Room room(test::frontDeskGroup(count));
  MessageWindow* list = room.screen.messageScroll();
  QScrollBar* bar = list->verticalScrollBar();
  PageTimes times;
  QElapsedTimer clock;
  int mostAlive = 0;
  for (auto _ : state) {
    clock.start();
    bar->setValue(0);
    frame(room.screen);
    const double ms = clock.nsecsElapsed() / 1e6;
    state.SetIterationTime(ms / 1e3);
    times.add(ms, list->endShown() - list->firstShown() == 2 * kPage);
    mostAlive = std::max(mostAlive, list->aliveCount());
  }
  if (list->firstShown() != 0) state.SkipWithError("the walk did not reach the oldest message");
  times.report(state);
  state.counters["most_bubbles_alive"] = mostAlive;
}
BENCHMARK(BM_ScrollRoomUp)->Arg(100'000)->Iterations(100'000 / kPage - 1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ScrollLabelListUp(benchmark::State& state) {
  AppTheme::apply(*qApp);
  const int count = static_cast<int>(state.range(0));
  QScrollArea scroll;
  scroll.setWidgetResizable(true);
  auto* content = new QWidget;
  auto* list = new QVBoxLayout(content);
  list->addStretch(1);
  scroll.setWidget(content);
  scroll.resize(1100, 860);
  scroll.show();
  int shown = 0;
  auto showOlder = [&] {
    const int from = shown;
    shown = std::min(count, shown + kPage);
    for (int k = from; k < shown; ++k) list->insertWidget(1, new QLabel(QStringLiteral("Message %1").arg(k), content));
  };
  showOlder();
  frame(scroll);
  PageTimes times;
  QElapsedTimer clock;
  for (auto _ : state) {
    clock.start();
    showOlder();
    frame(scroll);
    const double ms = clock.nsecsElapsed() / 1e6;
    state.SetIterationTime(ms / 1e3);
    times.add(ms, shown == 2 * kPage);
  }
  times.report(state);
}
BENCHMARK(BM_ScrollLabelListUp)->Arg(2'000)->Iterations(2'000 / kPage - 1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollLabelListUp)->Arg(100'000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

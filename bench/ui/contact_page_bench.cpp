// A contact's page at 1100 x 860 offscreen, opened on a conversation of 20 and of 400 texts: from the page
// being made with its controller to the first drawn frame once the texts have arrived (the page opens with
// its newest rows only); beside it, the reference of the same page with all its rows made at once. Scrolling up: one frame each time the reading reaches the top of the rows made, a
// page of older rows made above it, until the oldest text; the first, last and slowest frame and the rows
// made at the top are counters beside the mean.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <memory>

#include "core/observable.h"
#include "bench/support/offscreen_page.h"
#include "platform/media/silent_audio_player.h"
#include "presentation/screens/contact_details/contact_details_controller.h"
#include "presentation/screens/contact_details/contact_details_screen.h"

namespace {

using namespace tolvane;

using bench::frame;
using bench::offline;

QList<SmsMessageModel> conversation(int count) {
  QList<SmsMessageModel> texts;
  const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-10);
  for (int i = 0; i < count; ++i) {
    const std::string body = i % 5 == 0 ? "Could you send over the signed copy of the quote before Friday? Thanks!"
                                        : "Sure, " + std::to_string(i);
    texts << SmsMessageModel::fromJson({{"id", 600000 + i}, {"chat_id", 77}, {"body", body},
                                        {"direction", i % 3 ? "incoming" : "outgoing"},
                                        {"created_at", start.addSecs(i * 1500).toString(Qt::ISODateWithMs).toStdString()}});
  }
  return texts;
}

struct Page {
  explicit Page(const QList<SmsMessageModel>& texts)
      : screen(std::make_unique<ContactDetailsController>(user, std::make_unique<media::SilentAudioPlayer>(),
                                                           ContactDetailsArguments{.contact = ContactModel{}})) {
    screen.resize(1100, 860);
    screen.show();
    screen.controller().sms().smsMessages.set(texts);
    frame(screen);
  }
  Observable<std::optional<UserModel>> user;
  ContactDetailsScreen screen;
};

// Opens the page on `state.range(0)` texts, with every row made at once when `everyRow`.
void openPage(benchmark::State& state, bool everyRow) {
  offline();
  const QList<SmsMessageModel> texts = conversation(static_cast<int>(state.range(0)));
  int made = 0;
  for (auto _ : state) {
    auto page = std::make_unique<Page>(texts);
    if (everyRow) {
      while (page->screen.hasOlderRows()) page->screen.showOlderRows();
      frame(page->screen);
    }
    state.PauseTiming();
    made = page->screen.madeRows();
    page.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["rows_made"] = made;
}

void BM_OpenContactPage(benchmark::State& state) { openPage(state, false); }
BENCHMARK(BM_OpenContactPage)->Arg(20)->Arg(400)->Unit(benchmark::kMillisecond);

// The reference: the same opening with every row made at once, as a page without a window of rows does.
void BM_OpenContactPageEveryRow(benchmark::State& state) { openPage(state, true); }
BENCHMARK(BM_OpenContactPageEveryRow)->Arg(400)->Unit(benchmark::kMillisecond);

// One iteration is one page of older rows, from the newest to the oldest.
void BM_ScrollContactPageUp(benchmark::State& state) {
  offline();
  Page page(conversation(static_cast<int>(state.range(0))));
  QScrollBar* bar = page.screen.feedScroll()->verticalScrollBar();
  QElapsedTimer clock;
  double first = 0, last = 0, slowest = 0;
  bool isFirst = true;
  for (auto _ : state) {
    clock.start();
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    frame(page.screen);
    const double ms = clock.nsecsElapsed() / 1e6;
    state.SetIterationTime(ms / 1e3);
    if (isFirst) first = ms;
    isFirst = false;
    last = ms;
    slowest = std::max(slowest, ms);
  }
  if (page.screen.hasOlderRows()) state.SkipWithError("the walk did not reach the oldest text");
  state.counters["first_page_ms"] = first;
  state.counters["last_page_ms"] = last;
  state.counters["slowest_page_ms"] = slowest;
  state.counters["rows_made"] = page.screen.madeRows();
}
BENCHMARK(BM_ScrollContactPageUp)->Arg(400)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// What one live event costs on the home tab: a call record arrives and all nine list tabs are rebuilt
// from five sources of 500 records each (calls, voicemails, team chats, SMS and fax conversations), as the
// home controller does after every change.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "core/json.h"
#include "presentation/screens/home/home_tabs.h"

namespace {

using namespace tolvane;

constexpr int kPerSource = 500;
constexpr qint64 kUser = 101;

std::string moment(int i) {
  // Spread over about three weeks, a minute apart with repeats, so sorting sees ties.
  const int minutes = (i * 37) % (60 * 24 * 21);
  char text[40];
  std::snprintf(text, sizeof text, "2026-01-%02dT%02d:%02d:00.000Z", 1 + minutes / (60 * 24), (minutes / 60) % 24,
                minutes % 60);
  return text;
}

std::string number(int i) {
  // 150 distinct numbers, so starred/spam and the missed tab keep one per number.
  return "+1512555" + std::to_string(1000 + i % 150);
}

Json participants(int i) {
  return Json::array({{{"participant_id", kUser}, {"participant_type", "user"}, {"active", true},
                       {"unread_count", i % 4}},
                      {{"participant_id", 900 + i}, {"participant_type", "contact"}, {"active", true},
                       {"unread_count", 0}, {"contact", {{"id", 900 + i}, {"name", "Contact " + std::to_string(i)},
                                                         {"phone_number", number(i)}}}}});
}

CdrModel callRecord(int i) {
  return CdrModel::fromJson({{"id", 10'000 + i}, {"user_id", kUser}, {"phone_number", number(i)},
                             {"direction", i % 3 == 0 ? "outbound" : "inbound"},
                             {"status", i % 4 == 0 ? "missed" : "answered"}, {"created_at", moment(i)},
                             {"call_duration", i % 300}, {"is_starred", i % 7 == 0}, {"is_spam", i % 11 == 0}});
}

HomeSources sources() {
  HomeSources s;
  for (int i = 0; i < kPerSource; ++i) {
    s.cdrs << callRecord(i);
    s.voicemails << VoicemailModel::fromJson(
        {{"id", 20'000 + i}, {"phone_number", number(i)}, {"is_read", i % 2 == 0}, {"created_at", moment(i + 7)}});
    const Json message{{"id", 1}, {"body", "Hello there"}, {"created_at", moment(i + 3)}};
    s.teamChats << TeamChatModel::fromJson({{"id", 30'000 + i}, {"is_group", i % 5 == 0},
                                            {"name", "Team " + std::to_string(i)}, {"last_message_at", moment(i + 3)},
                                            {"last_message", message}, {"chat_participants", participants(i)}});
    s.sms << SmsModel::fromJson({{"id", 40'000 + i}, {"did_id", 11}, {"last_message_at", moment(i + 5)},
                                 {"last_message", message}, {"chat_participants", participants(i)}});
    s.faxes << FaxConversation::fromJson({{"id", 50'000 + i}, {"remote_number", number(i)},
                                          {"unread_count", i % 3}, {"last_message_at", moment(i + 9)}});
  }
  return s;
}

void BM_RebuildTabsAfterOneEvent(benchmark::State& state) {
  HomeSources s = sources();
  const OwnNumberTest isOwn = [](const QString& n) { return n == QLatin1String("+15125550100"); };
  int next = kPerSource;
  for (auto _ : state) {
    // The event: a new call record at the head of the list, as the socket handler inserts it.
    state.PauseTiming();
    s.cdrs.prepend(callRecord(next++));
    s.cdrs.removeLast();
    state.ResumeTiming();
    for (int tab = 0; tab < kHomeTabCount; ++tab) benchmark::DoNotOptimize(buildHomeTab(tab, s, kUser, isOwn));
  }
  // What the tabs hold, so a change in the fixture that empties them shows in the report.
  state.counters["all"] = static_cast<double>(buildHomeTab(HomeTab::all, s, kUser, isOwn).size());
  state.counters["unread"] = static_cast<double>(buildHomeTab(HomeTab::unread, s, kUser, isOwn).size());
  state.counters["missed"] = static_cast<double>(buildHomeTab(HomeTab::missed, s, kUser, isOwn).size());
}
BENCHMARK(BM_RebuildTabsAfterOneEvent)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

#pragma once

// Five sources of 500 records each (calls, voicemails, team chats, SMS and fax conversations), the load the
// home tabs rebuild from after every live event; shared by the benchmarks that put that rebuild beside other
// work.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/json.h"
#include "presentation/screens/home/home_tabs.h"

namespace tolvane::bench {

inline constexpr int kPerSource = 500;
inline constexpr qint64 kUser = 101;

inline std::string moment(int i) {
  // Spread over about three weeks, a minute apart with repeats, so sorting sees ties.
  const int minutes = (i * 37) % (60 * 24 * 21);
  char text[40];
  std::snprintf(text, sizeof text, "2026-01-%02dT%02d:%02d:00.000Z", 1 + minutes / (60 * 24), (minutes / 60) % 24,
                minutes % 60);
  return text;
}

inline std::string number(int i) {
  // 150 distinct numbers, so starred/spam and the missed tab keep one per number.
  return "+1512555" + std::to_string(1000 + i % 150);
}

inline Json participants(int i) {
  return Json::array({{{"participant_id", kUser}, {"participant_type", "user"}, {"active", true},
                       {"unread_count", i % 4}},
                      {{"participant_id", 900 + i}, {"participant_type", "contact"}, {"active", true},
                       {"unread_count", 0}, {"contact", {{"id", 900 + i}, {"name", "Contact " + std::to_string(i)},
                                                         {"phone_number", number(i)}}}}});
}

inline CdrModel callRecord(int i) {
  return CdrModel::fromJson({{"id", 10'000 + i}, {"user_id", kUser}, {"phone_number", number(i)},
                             {"direction", i % 3 == 0 ? "outbound" : "inbound"},
                             {"status", i % 4 == 0 ? "missed" : "answered"}, {"created_at", moment(i)},
                             {"call_duration", i % 300}, {"is_starred", i % 7 == 0}, {"is_spam", i % 11 == 0}});
}

inline HomeSources sources() {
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


// Every home tab rebuilt, as the home controller does after a change.
inline void rebuildHomeTabs(const HomeSources& s) {
  const OwnNumberTest isOwn = [](const QString& n) { return n == QLatin1String("+15125550100"); };
  for (int tab = 0; tab < kHomeTabCount; ++tab) benchmark::DoNotOptimize(buildHomeTab(tab, s, kUser, isOwn));
}

}  // namespace tolvane::bench

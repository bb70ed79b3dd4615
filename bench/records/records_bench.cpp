// Reading a page of call records and the contact directory: the time per record is what a long list or a
// directory refresh costs on the UI thread.
#include <benchmark/benchmark.h>

#include <string>

#include "models/cdr_model.h"
#include "models/contact_model.h"

using namespace tolvane;

namespace {

// Times the conversion between JSON and the record models in both directions, over generated lists
// of kRecords entries. The lists are built before each timed loop, so generating them costs
// nothing in the results. The call list is read twice, once from a ready JSON tree and once from
// text; the gap between those two results is roughly the cost of parsing the text and freeing its
// tree.
constexpr int kRecords = 5000;

// The fields vary with the index on different cycles, so the records mix their cases: i = 0 is
// outbound, no-answer and has media, while i = 1 is inbound, answered and has a recording_url.
Json callRecords() {
  Json list = Json::array();
  for (int i = 0; i < kRecords; ++i) {
    Json r = {{"id", 100000 + i},
              {"phone_number", "+1512555" + std::to_string(1000 + i % 9000)},
              {"direction", i % 2 ? "inbound" : "outbound"},
              {"status", i % 3 ? "answered" : "no-answer"},
              {"call_start_time", "2025-06-02T14:00:00Z"},
              {"created_at", "2025-06-02T14:01:05.000Z"},
              {"call_duration", i % 600},
              {"call_charges", 0.02},
              {"did", {{"id", 501}, {"number", "+15125550100"}}},
              {"user", {{"id", 318}, {"extension_route", "318"}}},
              {"is_starred", false},
              {"is_spam", false}};
    // A quarter of the records, 1250, carry the recording as a media array of one object; the
    // other 3750 carry a plain path, so both forms are in the timed list.
    if (i % 4 == 0)
      r["media"] = Json::array({{{"file_play_url", "https://media.example.test/" + std::to_string(i)}}});
    else
      r["recording_url"] = "recordings/" + std::to_string(i) + ".wav";
    list.push_back(std::move(r));
  }
  return list;
}

Json contacts() {
  Json list = Json::array();
  for (int i = 0; i < kRecords; ++i) {
    // The suffix starts at 1000, which keeps it at four digits. Both branches of user_id are
    // wrapped in Json because a conditional needs one common type.
    Json c = {{"id", 800 + i},
              {"organization_id", 27},
              {"user_id", i % 10 == 0 ? Json(300 + i) : Json(nullptr)},
              {"did_id", -1},
              {"name", "Contact " + std::to_string(i)},
              {"phone_number", "(512) 555-" + std::to_string(1000 + i % 9000)},
              {"email", "contact" + std::to_string(i) + "@example.test"},
              {"created_at", "2024-04-01T10:00:00Z"},
              {"updated_at", nullptr},
              {"user", nullptr},
              {"did", nullptr}};
    // The same test as for user_id above, so the nested account and the id agree: i = 10 gives 310
    // in both, and 500 contacts have an account.
    if (i % 10 == 0)
      c["user"] = {{"id", 300 + i}, {"name", "Colleague"}, {"organization_id", 27}, {"agent_state", "online"}};
    list.push_back(std::move(c));
  }
  return list;
}

void BM_CallRecordList(benchmark::State& state) {
  const Json list = callRecords();
  for (auto _ : state) benchmark::DoNotOptimize(CdrModel::listFromJson(list, 318));
  state.SetItemsProcessed(state.iterations() * kRecords);
  // The rate is inverted into seconds per record: 10 iterations are 50,000 records, and if they
  // took 0.5 s the counter reads 10 us. The millisecond unit below applies to the iteration time,
  // not to this counter.
  state.counters["per_record"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRecords,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CallRecordList)->Unit(benchmark::kMillisecond);

void BM_ContactList(benchmark::State& state) {
  const Json list = contacts();
  for (auto _ : state) {
    QList<ContactModel> out;
    // Reserving up front keeps regrowth of the list out of the time per record.
    out.reserve(kRecords);
    for (const Json& item : list) out.append(ContactModel::fromJson(item));
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["per_record"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRecords,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ContactList)->Unit(benchmark::kMillisecond);

// Writing the directory back out, nested accounts included: the other direction of the same records.
void BM_ContactListWrite(benchmark::State& state) {
  // Reading happens once, before the loop, so only toJson and the building of the output array are
  // timed.
  QList<ContactModel> read;
  for (const Json& item : contacts()) read.append(ContactModel::fromJson(item));
  for (auto _ : state) {
    Json out = Json::array();
    for (const auto& contact : read) out.push_back(contact.toJson());
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["per_record"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRecords,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ContactListWrite)->Unit(benchmark::kMillisecond);

// From text, as the reply arrives.
void BM_CallRecordReply(benchmark::State& state) {
  const std::string text = Json{{"success", true}, {"data", callRecords()}}.dump();
  // The parsed tree is a temporary that lives until the end of this full expression, so the
  // reference to its data member stays valid during the call.
  for (auto _ : state) benchmark::DoNotOptimize(CdrModel::listFromJson(Json::parse(text)["data"], 318));
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["per_record"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRecords,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CallRecordReply)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The country picker's search runs over the whole table on every keystroke, folding every name of every row
// (22 per row) with no index. Typing a name letter by letter is the worst case; a plain substring scan of the
// English names alone is the floor to compare it with.
#include <benchmark/benchmark.h>

#include "models/country_table.h"

using namespace tolvane;

namespace {

const QString kTyped = QStringLiteral("united kingdom");

// Every prefix of the typed name, as each keystroke sees it.
void searchPerKeystroke(benchmark::State& state) {
  countries();  // the table is built once per process, not per keystroke
  qsizetype kept = 0;
  for (auto _ : state) {
    for (qsizetype n = 1; n <= kTyped.size(); ++n) kept += searchCountries(kTyped.left(n)).size();
    benchmark::DoNotOptimize(kept);
  }
  state.SetItemsProcessed(state.iterations() * kTyped.size());  // items: keystrokes
}
BENCHMARK(searchPerKeystroke)->Unit(benchmark::kMicrosecond);

void englishSubstringPerKeystroke(benchmark::State& state) {
  QStringList names;
  for (const Country& row : countries()) names.append(row.localizedName(QStringLiteral("en")));
  qsizetype kept = 0;
  for (auto _ : state) {
    for (qsizetype n = 1; n <= kTyped.size(); ++n) {
      const QString query = kTyped.left(n);
      for (const QString& name : names) kept += name.contains(query, Qt::CaseInsensitive) ? 1 : 0;
    }
    benchmark::DoNotOptimize(kept);
  }
  state.SetItemsProcessed(state.iterations() * kTyped.size());  // items: keystrokes
}
BENCHMARK(englishSubstringPerKeystroke)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

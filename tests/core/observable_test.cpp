/*
 * Checks that observable values emit changed only when their content really changes, and that
 * watch() ties a callback to the life of a context object.
 */
#include "core/observable.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {
struct Rec {
  QString name;
  int n = 0;
  bool operator==(const Rec&) const = default;
};
}  // namespace

TEST(Observable, SilentWhenSetToEqualValue) {
  Observable<Rec> value(Rec{"a", 1});
  QSignalSpy spy(&value, &ObservableBase::changed);
  EXPECT_FALSE(value.set(Rec{"a", 1}));
  EXPECT_EQ(spy.count(), 0);
  EXPECT_TRUE(value.set(Rec{"a", 2}));
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(value().n, 2);
}

TEST(Observable, ListAndMapNotifyOnlyOnRealChanges) {
  ObservableList<int> list({1, 2, 3});
  QSignalSpy listSpy(&list, &ObservableBase::changed);
  list.set({1, 2, 3});
  // Index 0 already holds 1, so this replaces nothing.
  list.replace(0, 1);
  EXPECT_EQ(list.removeIf([](int v) { return v > 10; }), 0);
  EXPECT_EQ(listSpy.count(), 0);
  list.append(4);
  EXPECT_EQ(list.removeIf([](int v) { return v % 2 == 0; }), 2);
  // One signal for append() and one for the removeIf() that dropped both 2 and 4: calls count, not
  // elements.
  EXPECT_EQ(listSpy.count(), 2);
  EXPECT_EQ(list.value(), QList<int>({1, 3}));

  ObservableMap<QString, int> map;
  QSignalSpy mapSpy(&map, &ObservableBase::changed);
  map.insert("a", 1);
  map.insert("a", 1);
  map.remove("missing");
  map.remove("a");
  map.clear();
  // Only the first insert and remove("a") count; by the time clear() runs, the map is already
  // empty.
  EXPECT_EQ(mapSpy.count(), 2);
}

TEST(Observable, WatchRunsOnChangeAndStopsWithItsContext) {
  Observable<int> value(0);
  int runs = 0;
  auto* context = new QObject;
  watch(&value, context, [&] { ++runs; }, /*runNow=*/true);
  EXPECT_EQ(runs, 1);
  value.set(1);
  EXPECT_EQ(runs, 2);
  delete context;
  value.set(2);
  EXPECT_EQ(runs, 2);
}

// The ordered map past the length where it stops scanning and keeps an index of its keys: lookups, order,
// replacement, removal and copies must behave as they do for a short map.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "varrow/grammar_parser/ordered_map.h"

namespace varrow::test {
namespace {

using Map = OrderedMap<int>;

std::vector<std::string> keysOf(const Map& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

TEST(OrderedMap, LongMapsFindReplaceAndRemoveLikeShortOnes) {
  constexpr int kCount = 3 * static_cast<int>(Map::kScanLimit);
  Map map;
  std::vector<std::string> order;
  for (int i = 0; i < kCount; ++i) {
    order.push_back("k" + std::to_string(i));
    map.set(order.back(), i);
  }
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(map.find(order[i]) ? *map.find(order[i]) : -1, i);
  EXPECT_FALSE(map.contains("k" + std::to_string(kCount)));

  map.set("k3", 300);  // keeps its place
  EXPECT_EQ(keysOf(map), order);
  EXPECT_EQ(*map.find("k3"), 300);

  // Removing moves the later keys up; each must still be found where it now is.
  for (int removed = 0; removed < kCount; removed += 2) {
    ASSERT_TRUE(map.erase("k" + std::to_string(removed)));
    EXPECT_FALSE(map.contains("k" + std::to_string(removed)));
  }
  EXPECT_FALSE(map.erase("k0"));
  for (int i = 1; i < kCount; i += 2) ASSERT_EQ(*map.find("k" + std::to_string(i)), i == 3 ? 300 : i) << i;
  map.set("k0", -1);
  EXPECT_EQ(keysOf(map).back(), "k0");
}

TEST(OrderedMap, ACopyOfALongMapIsIndependent) {
  Map original;
  for (int i = 0; i < 40; ++i) original.set("k" + std::to_string(i), i);
  Map copy = original;
  EXPECT_EQ(copy, original);
  copy.set("k39", -39);
  copy.set("extra", 1);
  copy.erase("k0");
  EXPECT_EQ(*original.find("k39"), 39);
  EXPECT_FALSE(original.contains("extra"));
  EXPECT_TRUE(original.contains("k0"));
  EXPECT_EQ(*copy.find("k39"), -39);
  EXPECT_TRUE(copy.contains("extra"));
  original = copy;
  EXPECT_EQ(*original.find("extra"), 1);
  copy.clear();
  EXPECT_FALSE(copy.contains("k1"));
  copy.set("k1", 1);
  EXPECT_EQ(*copy.find("k1"), 1);
}

}  // namespace
}  // namespace varrow::test

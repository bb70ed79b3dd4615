// Conference rooms: which free room is handed out, the member number, release, and a full pool.
#include "engine_fixture.h"
#include "services/sip/conference_room_service.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

class ConferenceRooms : public EngineTest {};

TEST_F(ConferenceRooms, AFreeRoomIsTakenAtRandomAndReleasedRoomsComeBack) {
  std::vector<int> bounds;
  int choice = 0;
  ConferenceRoomService rooms([&](int bound) {
    bounds.push_back(bound);
    return choice;
  });
  const ConferenceRoomAllocation first = *rooms.allocate();
  EXPECT_EQ(first, (ConferenceRoomAllocation{"88001", "sip:88001@voice.test", "sip:78001@voice.test"}));
  choice = 500;
  EXPECT_EQ(rooms.allocate()->roomNumber, "88502") << "the index counts free rooms only";
  EXPECT_EQ(bounds, (std::vector<int>{999, 998})) << "89000 is not among the choices while others are free";

  rooms.release(" 88001 ");
  EXPECT_FALSE(rooms.isAllocated("88001"));
  choice = 0;
  EXPECT_EQ(rooms.allocate()->roomNumber, "88001");
}

// Its member number is its own admin number, so the parties would join the room as hosts.
TEST_F(ConferenceRooms, TheLastRoomIsTakenOnlyWhenNoOtherIsFree) {
  ConferenceRoomService rooms([](int bound) { return bound - 1; });
  for (int i = 0; i < 999; ++i) ASSERT_NE(rooms.allocate()->roomNumber, "89000") << "allocation " << i;
  EXPECT_EQ(rooms.allocate()->roomNumber, "89000");
  EXPECT_EQ(rooms.allocate(), std::nullopt);
}

TEST_F(ConferenceRooms, TheLastRoomIsItsOwnMemberNumberAndAFullPoolGivesNone) {
  ConferenceRoomService rooms([](int) { return 0; });
  for (int i = 0; i < 999; ++i) ASSERT_TRUE(rooms.allocate());
  EXPECT_EQ(rooms.allocate(), (ConferenceRoomAllocation{"89000", "sip:89000@voice.test", "sip:89000@voice.test"}));
  EXPECT_EQ(rooms.allocate(), std::nullopt);
  rooms.release("88500");
  EXPECT_EQ(rooms.allocate()->roomNumber, "88500");

  // The default choice stays among the free rooms.
  ConferenceRoomService random;
  QSet<QString> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(random.allocate()->roomNumber);
  EXPECT_EQ(seen.size(), 1000);
  EXPECT_EQ(random.allocate(), std::nullopt);
}

}  // namespace

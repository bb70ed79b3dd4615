// The initials avatar: a name's colour family is fixed across runs, and what the circle shows.
#include <gtest/gtest.h>

#include "presentation/widgets/name_avatar.h"
#include "presentation/widgets/status_badge.h"

using namespace tolvane;

namespace {

// The expected indexes are fixed numbers, so a changed calculation, which would recolour existing
// names, fails here. The empty name has a family too.
TEST(NameAvatarTest, ColourFamilyComesFromTheNameAlone) {
  const std::pair<const char*, int> cases[] = {{"a", 0}, {"Alice", 7}, {"", 1}};
  for (const auto& [name, index] : cases) EXPECT_EQ(NameAvatar::colorIndex(QString::fromUtf8(name)), index) << name;
}

// Three words give the first two initials: "Ada Byron King" is AB, not AK. A name of digits has no
// initials and gets the face.
TEST(NameAvatarTest, ShowsAtMostTwoInitialsOrAFace) {
  const std::pair<const char*, const char*> cases[] = {
      {"Ada Lovelace", "AL"}, {"Ada Byron King", "AB"}, {"5551234567", "\u25D5\u203F\u25D5"}};
  for (const auto& [name, shown] : cases)
    EXPECT_EQ(NameAvatar(QString::fromUtf8(name), {}).initials(), QString::fromUtf8(shown)) << name;
}

// Presence is asked for both times; the icon alone suppresses the badge.
TEST(NameAvatarTest, BadgeOnlyWithoutTheGroupIcon) {
  EXPECT_NE(NameAvatar(QStringLiteral("Ada"), {.diameter = 40, .showPresence = true}).badge(), nullptr);
  EXPECT_EQ(NameAvatar(QStringLiteral("Team"), {.diameter = 40, .showIcon = true, .showPresence = true}).badge(),
            nullptr);
}

}  // namespace

#include "host/win32/taskbar_badge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::host::win32 {
namespace {

// The description is copied into a string, so the record does not depend on how long the caller's
// pointer stays valid.
struct OverlayCall {
  HICON icon;
  std::wstring description;
};

// While unreachable it returns false and records nothing, so calls holds only the changes that
// were accepted.
class RecordingOverlay : public TaskbarOverlay {
 public:
  bool reachable = true;
  std::vector<OverlayCall> calls;
  bool setOverlay(HICON icon, const wchar_t* description) override {
    if (!reachable) return false;
    calls.push_back({icon, description != nullptr ? description : L""});
    return true;
  }
};

// GetIconInfo fails for a destroyed icon. On success it hands out new bitmaps, which have to be
// deleted here.
bool iconAlive(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return false;
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return true;
}

// The icon's pixels, top row first, as 0xAARRGGBB.
std::vector<std::uint32_t> pixelsOf(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return {};
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = 32;
  // A negative height asks for the rows from the top down, so that pixel x, y lies at y * 32 + x.
  format.bmiHeader.biHeight = -32;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> pixels(32 * 32);
  const HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, info.hbmColor, 0, 32, pixels.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  if (rows != 32) return {};
  return pixels;
}

TEST(TaskbarBadge, DescriptionFollowsTheBadgeText) {
  // The count 2^32 + 2 would be 2 if cut to 32 bits and give "2 unread"; the expected "99+ unread"
  // shows that the full value is compared.
  const struct {
    std::int64_t count;
    const wchar_t* description;
  } cases[] = {
      {5, L"5 unread"},    {42, L"42 unread"},         {99, L"99 unread"},
      {100, L"99+ unread"}, {12345, L"99+ unread"},     {(std::int64_t{1} << 32) + 2, L"99+ unread"},
      {0, L""},            {-3, L""},
  };
  for (const auto& c : cases) EXPECT_EQ(badgeDescription(c.count), c.description) << c.count;
}

TEST(TaskbarBadge, SetsTheOverlayOnlyWhenTheTextChangesAndKeepsOneIconAlive) {
  RecordingOverlay overlay;
  TaskbarBadge badge(overlay);
  badge.show(3);
  badge.show(3);
  ASSERT_EQ(overlay.calls.size(), 1u);
  const HICON three = badge.icon();
  ASSERT_NE(three, nullptr);

  badge.show(4);
  ASSERT_EQ(overlay.calls.size(), 2u);
  EXPECT_EQ(overlay.calls.back().description, L"4 unread");
  EXPECT_EQ(overlay.calls.back().icon, badge.icon());
  EXPECT_FALSE(iconAlive(three));
  EXPECT_TRUE(iconAlive(badge.icon()));

  // 150 and 200 look the same on the button.
  badge.show(150);
  badge.show(200);
  ASSERT_EQ(overlay.calls.size(), 3u);
  EXPECT_EQ(overlay.calls.back().description, L"99+ unread");

  // Saved because icon() is null after the removal, while the test still has to see that the old
  // icon was destroyed.
  const HICON shown = badge.icon();
  badge.show(0);
  ASSERT_EQ(overlay.calls.size(), 4u);
  EXPECT_EQ(overlay.calls.back().icon, nullptr);
  EXPECT_EQ(badge.icon(), nullptr);
  EXPECT_FALSE(iconAlive(shown));

  // After a removal the same count is shown again.
  badge.show(200);
  EXPECT_EQ(overlay.calls.size(), 5u);
}

TEST(TaskbarBadge, AnUnreachableTaskbarKeepsTheOldBadgeAndTheNextCallRetries) {
  RecordingOverlay overlay;
  TaskbarBadge badge(overlay);
  badge.show(7);
  const HICON seven = badge.icon();

  overlay.reachable = false;
  badge.show(8);
  EXPECT_EQ(badge.icon(), seven);
  badge.clear();
  EXPECT_EQ(badge.icon(), seven);
  EXPECT_TRUE(iconAlive(seven));

  overlay.reachable = true;
  badge.show(8);
  // Only 7 and the second 8 were accepted. The refused 8 must not be remembered as shown, or the
  // repeat would be skipped as unchanged.
  ASSERT_EQ(overlay.calls.size(), 2u);
  EXPECT_EQ(overlay.calls.back().description, L"8 unread");
  EXPECT_FALSE(iconAlive(seven));
}

TEST(TaskbarBadge, AnIconThatCannotBeDrawnKeepsTheOldBadge) {
  RecordingOverlay overlay;
  bool drawable = true;
  // The renderer captures drawable by reference, so drawing can be made to fail after the first
  // badge is up.
  TaskbarBadge badge(overlay, [&drawable](std::int64_t count) { return drawable ? renderBadgeIcon(count) : nullptr; });
  badge.show(1);
  const HICON one = badge.icon();
  drawable = false;
  badge.show(2);
  EXPECT_EQ(badge.icon(), one);
  EXPECT_EQ(overlay.calls.size(), 1u);
}

TEST(BadgeIcon, RedDiscWithWhiteTextOnATransparentSquare) {
  EXPECT_EQ(renderBadgeIcon(0), nullptr);
  EXPECT_EQ(renderBadgeIcon(-1), nullptr);
  // The counts give texts of one and two digits and one past the limit of 99.
  for (const std::int64_t count : {1, 42, 100}) {
    const HICON icon = renderBadgeIcon(count);
    ASSERT_NE(icon, nullptr) << count;
    const std::vector<std::uint32_t> pixels = pixelsOf(icon);
    // Destroyed before the size is asserted, so a failed check does not leak the icon.
    DestroyIcon(icon);
    ASSERT_EQ(pixels.size(), 32u * 32u) << count;
    const auto at = [&pixels](int x, int y) { return pixels[y * 32 + x]; };
    // Corners lie outside the disc; just inside its top edge is the disc's colour.
    for (const auto& corner : {at(0, 0), at(31, 0), at(0, 31), at(31, 31)}) EXPECT_EQ(corner >> 24, 0u) << count;
    EXPECT_EQ(at(16, 3), 0xFFD74127u) << count;
    // The text is anti-aliased: count the pixels much lighter than the disc (green 0x41, blue 0x27).
    int light = 0;
    // Green is the second-lowest byte and blue the lowest. Both have to exceed 0xA0, which white
    // does and the disc's 0x41 and 0x27 do not; a transparent pixel of zeros fails as well.
    for (int y = 8; y < 24; ++y)
      for (int x = 4; x < 28; ++x) light += ((at(x, y) >> 8) & 0xFF) > 0xA0 && (at(x, y) & 0xFF) > 0xA0;
    EXPECT_GT(light, 8) << "the count is drawn: " << count;
  }
}

}  // namespace
}  // namespace tolvane::host::win32

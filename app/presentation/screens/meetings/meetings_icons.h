#pragma once

// The icon-font glyphs only the meetings screens use.

namespace tolvane::meetings_icons {

inline constexpr char32_t link = 0xE157;
inline constexpr char32_t eventAdd = 0xE878;
inline constexpr char32_t stop = 0xE047;
inline constexpr char32_t timer = 0xE425;

}  // namespace tolvane::meetings_icons

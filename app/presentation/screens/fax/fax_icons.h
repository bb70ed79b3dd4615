#pragma once

// The icon-font glyphs only the fax screens use.

namespace tolvane::fax_icons {

inline constexpr char32_t download = 0xE2C4;
inline constexpr char32_t bin = 0xE872;
inline constexpr char32_t send = 0xE163;
inline constexpr char32_t chevronLeft = 0xE5CB;

}  // namespace tolvane::fax_icons

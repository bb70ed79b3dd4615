/*
 * Constant code points from the Unicode private use area, which become pictures only in an icon
 * font that maps them; an ordinary text font has no agreed glyph for them.
 */
#pragma once

// The icon-font glyphs of the meeting room.

namespace tolvane::meeting_icons {

inline constexpr char32_t mic = 0xE029;
inline constexpr char32_t micOff = 0xE02B;
// Also stands in for the app's icon in the header when that image cannot be loaded.
inline constexpr char32_t videocam = 0xE04B;
inline constexpr char32_t videocamOff = 0xE04C;
inline constexpr char32_t presentToAll = 0xE0DF;
inline constexpr char32_t cancelPresentation = 0xE0E9;
inline constexpr char32_t chatBubble = 0xE0CA;
inline constexpr char32_t group = 0xE7EF;
inline constexpr char32_t viewQuilt = 0xE8F1;
inline constexpr char32_t recordDot = 0xE061;
inline constexpr char32_t stopSquare = 0xE047;
inline constexpr char32_t stopCircle = 0xEF71;
// The ended overlay's badge for every reason but removal, which shows personRemove.
inline constexpr char32_t callEnd = 0xE0B1;
inline constexpr char32_t chevronDown = 0xE313;
inline constexpr char32_t hourglass = 0xE88B;
inline constexpr char32_t personRemove = 0xEF66;
inline constexpr char32_t personAdd = 0xE7FE;
inline constexpr char32_t moreVert = 0xE5D4;
inline constexpr char32_t send = 0xE163;
inline constexpr char32_t copy = 0xE14D;
inline constexpr char32_t check = 0xE5CA;
inline constexpr char32_t arrowBack = 0xE5C4;

}  // namespace tolvane::meeting_icons

#pragma once

// The colours of the meeting room. They carry meaning (danger, on, off, host), so the room's pieces share
// these rather than the app's general palette.

#include <QColor>

namespace tolvane::meeting_palette {

// Danger and host actions: leave, admit, send, recording, destructive rows, own chat bubbles, unread badge.
inline QColor accentRed() { return QColor::fromRgba(0xFFD74127); }
// A control that is on or open; the selected row of a menu.
inline QColor activeBlue() { return QColor::fromRgba(0xFF2F6FED); }
// A round control that is off.
inline QColor idleGrey() { return QColor::fromRgba(0xFF3A3A3C); }
// A split toggle whose device is off.
inline QColor mutedRed() { return QColor::fromRgba(0xFF8B2E2A); }
inline QColor endRed() { return QColor::fromRgba(0xFF6B1414); }
// Sheets, dialogs, the ended overlay, the waiting banner.
inline QColor sheetNavy() { return QColor::fromRgba(0xFF112336); }
// Avatars, tiles, input fields, other people's chat bubbles.
inline QColor fillNavy() { return QColor::fromRgba(0xFF233548); }

}  // namespace tolvane::meeting_palette

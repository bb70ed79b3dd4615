/*
 * Names code points of the icon font and declares the functions that turn them into text, pixmaps
 * and icons. The constants are bare numbers from Unicode's private use area, which has no standard
 * meaning, so they give the intended picture only in the font that font() returns. Code that draws
 * text itself pairs glyph with font; pixmap and icon do both steps.
 */
#pragma once

// Glyphs of the Material icon font (Debian's fonts-material-design-icons-iconfont), drawn as text or
// rendered into pixmaps.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tolvane::icons {

inline constexpr char32_t add = 0xE145;
inline constexpr char32_t close = 0xE5CD;
inline constexpr char32_t deleteOutline = 0xE92E;
inline constexpr char32_t info = 0xE88E;
inline constexpr char32_t error = 0xE000;
inline constexpr char32_t checkCircle = 0xE86C;
inline constexpr char32_t creditCardOff = 0xE4F4;
inline constexpr char32_t refresh = 0xE5D5;
inline constexpr char32_t personAdd = 0xE7FE;
inline constexpr char32_t edit = 0xE3C9;
inline constexpr char32_t arrowBack = 0xE5C4;
inline constexpr char32_t accountCircle = 0xE853;
inline constexpr char32_t chevronRight = 0xE5CC;
inline constexpr char32_t visibility = 0xE8F4;
inline constexpr char32_t visibilityOff = 0xE8F5;
inline constexpr char32_t inbox = 0xE156;
inline constexpr char32_t person = 0xE7FD;
inline constexpr char32_t personOutline = 0xE7FF;
inline constexpr char32_t home = 0xE88A;
inline constexpr char32_t calendarMonth = 0xEBCC;
inline constexpr char32_t videocam = 0xE04B;
inline constexpr char32_t fax = 0xEAD8;
inline constexpr char32_t attachFile = 0xE226;
inline constexpr char32_t tune = 0xE429;
inline constexpr char32_t logout = 0xE9BA;
inline constexpr char32_t menu = 0xE5D2;
inline constexpr char32_t search = 0xE8B6;
inline constexpr char32_t business = 0xE0AF;
inline constexpr char32_t arrowDropDown = 0xE5C5;
inline constexpr char32_t check = 0xE5CA;
// Has the same code point as call further down, so the two draw the same picture and cannot both
// be cases of one switch.
inline constexpr char32_t phone = 0xE0B0;
inline constexpr char32_t backspace = 0xE14A;
inline constexpr char32_t history = 0xE889;
inline constexpr char32_t voicemail = 0xE0D9;
inline constexpr char32_t chatBubble = 0xE0CA;
inline constexpr char32_t sms = 0xE625;
inline constexpr char32_t callMissed = 0xE0B4;
inline constexpr char32_t callMade = 0xE0B2;
inline constexpr char32_t callReceived = 0xE0B5;
inline constexpr char32_t callMissedOutgoing = 0xE0E4;
inline constexpr char32_t phoneMissed = 0xE61F;
inline constexpr char32_t call = 0xE0B0;
inline constexpr char32_t callEnd = 0xE0B1;
inline constexpr char32_t phoneForwarded = 0xE61C;
inline constexpr char32_t phoneInTalk = 0xE61D;
inline constexpr char32_t supportAgent = 0xF0E2;
inline constexpr char32_t groupAdd = 0xE7F0;
inline constexpr char32_t dialpad = 0xE0BC;
inline constexpr char32_t mic = 0xE029;
inline constexpr char32_t micOff = 0xE02B;
inline constexpr char32_t pause = 0xE034;
inline constexpr char32_t playArrow = 0xE037;
inline constexpr char32_t recordVoiceOver = 0xE91F;
inline constexpr char32_t volumeUp = 0xE050;
inline constexpr char32_t volumeDown = 0xE04D;
inline constexpr char32_t devices = 0xE1B1;
inline constexpr char32_t mail = 0xE158;
inline constexpr char32_t photoLibrary = 0xE413;
inline constexpr char32_t moreVert = 0xE5D4;
inline constexpr char32_t download = 0xE2C4;
inline constexpr char32_t contentCopy = 0xE14D;
inline constexpr char32_t group = 0xE7EF;
inline constexpr char32_t link = 0xE157;

// Registers the icon font once; false when the font file is missing (glyphs then draw as nothing).
bool ensureLoaded();
// The size is in pixels and must be above 0. When the icon font could not be loaded, the result is
// still a usable QFont, but one that may lack the glyphs.
QFont font(int pixelSize);
// The constants above all lie below 0x10000, so each becomes a string of one UTF-16 unit.
QString glyph(char32_t codePoint);
// The size is in logical pixels; the ratio only adds detail. Like any QPixmap, it needs the GUI
// application to exist first.
QPixmap pixmap(char32_t codePoint, int size, const QColor& color, qreal devicePixelRatio = 1.0);
// The colour is painted into the pictures, so another colour needs a new icon. It holds one
// picture for ratio 1 and one for ratio 2, which keeps it sharp on dense screens.
QIcon icon(char32_t codePoint, const QColor& color, int size = 24);

}  // namespace tolvane::icons

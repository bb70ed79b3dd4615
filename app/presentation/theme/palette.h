#pragma once

// The colours of the dark theme. Screens take their colours from here, never from literals of their own.

#include <QColor>
#include <QtGlobal>

#include "core/extensions/on_color.h"

namespace tolvane::palette {

inline QColor argb(quint32 v) {
  return QColor::fromRgba(v);
}

inline QColor seed() {
  return argb(0xFF1B2D40);
}
// Page, app-bar and bottom-sheet background; fill of the dark fields; the header bands.
inline QColor background() {
  return argb(0xFF112336);
}
inline QColor accent() {
  return argb(0xFFD74127);
}
inline QColor selectionHandle() {
  return argb(0xFFA5350C);
}
// Hints, field labels, check-box outline, secondary texts.
inline QColor muted() {
  return argb(0xFF7A8194);
}
inline QColor error() {
  return argb(0xFFDE0000);
}
inline QColor errorFocused() {
  return argb(0xFFFF5D5D);
}
inline QColor warning() {
  return argb(0xFFFF5D5D);
}
inline QColor success() {
  return argb(0xFF34C85A);
}
inline QColor info() {
  return argb(0xFF5B9DFF);
}
// Cards and rows on the dark background, and the same raised (hovered, pressed).
inline QColor surface() {
  return argb(0xFF172B41);
}
inline QColor raisedSurface() {
  return argb(0xFF20384F);
}
inline QColor white() {
  return QColor(Qt::white);
}
// The light form cards of the sign-in screens and their text.
inline QColor card() {
  return QColor(Qt::white);
}
inline QColor cardText() {
  return argb(0xFF1B2D40);
}
inline QColor blueGrey100() {
  return argb(0xFFCFD8DC);
}

// `color` with its opacity set: clamped to 0..1, alpha = round(opacity × 255).
inline QColor withOpacity(QColor color, double opacity) {
  return OnColor::setOpacity(color, opacity);
}

}  // namespace tolvane::palette

/*
 * Loads the icon font at most once per process and draws its glyphs as text; font, pixmap and icon
 * all load it on first use.
 */
#include "presentation/theme/icons.h"

#include <QFontDatabase>
#include <QPainter>

namespace tolvane::icons {
namespace {

// Stays empty until the font has loaded, which font() takes as the sign to use a fixed name.
QString& family() {
  static QString name;
  return name;
}

}  // namespace

bool ensureLoaded() {
  // The static initialiser runs once, so a failure is remembered as well and is not tried again.
  static const bool loaded = [] {
    const int id = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
    if (id < 0) return false;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) return false;
    family() = families.first();
    return true;
  }();
  return loaded;
}

QFont font(int pixelSize) {
  ensureLoaded();
  QFont f(family().isEmpty() ? QStringLiteral("Material Icons") : family());
  f.setPixelSize(pixelSize);
  // Keeps Qt from borrowing a missing glyph from some other font.
  f.setStyleStrategy(QFont::NoFontMerging);
  return f;
}

QString glyph(char32_t codePoint) {
  return QString::fromUcs4(&codePoint, 1);
}

QPixmap pixmap(char32_t codePoint, int size, const QColor& color, qreal devicePixelRatio) {
  // Size 24 at ratio 2.0 makes 48 x 48 pixels, still painted in 24 x 24 coordinates.
  QPixmap pm(QSize(size, size) * devicePixelRatio);
  pm.setDevicePixelRatio(devicePixelRatio);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(font(size));
  p.setPen(color);
  p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, glyph(codePoint));
  return pm;
}

QIcon icon(char32_t codePoint, const QColor& color, int size) {
  QIcon result;
  result.addPixmap(pixmap(codePoint, size, color, 1.0));
  result.addPixmap(pixmap(codePoint, size, color, 2.0));
  return result;
}

}  // namespace tolvane::icons

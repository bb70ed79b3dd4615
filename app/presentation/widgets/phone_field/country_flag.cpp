/*
 * Draws a flag from an SVG resource or, where there is none, from the emoji text. Measuring and
 * painting both decide through hasCountryFlagImage, so the width reserved fits what is drawn. The
 * widget only stores the country and forwards to these free functions, which other painters can
 * call directly.
 */
#include "presentation/widgets/phone_field/country_flag.h"

#include <QFile>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include "presentation/theme/field_decoration.h"

namespace tolvane {
namespace {

QString imagePath(const QString& code) { return QStringLiteral(":/flags/%1.svg").arg(code.toLower()); }

// Some flags are large drawings; each is rendered once per size and scale.
QPixmap flagPixmap(const QString& code, QSize size, qreal dpr) {
  // Lives as long as the program and is never trimmed. A code of US at 27x18 and scale 2 has the
  // key "US/27x18@2".
  static QHash<QString, QPixmap> cache;
  const QString key = QStringLiteral("%1/%2x%3@%4").arg(code).arg(size.width()).arg(size.height()).arg(dpr);
  if (auto found = cache.constFind(key); found != cache.constEnd()) return *found;
  QSvgRenderer renderer(imagePath(code));
  QPixmap pixmap;
  if (renderer.isValid()) {
    // The pixmap has device pixels, 54x36 for 27x18 at scale 2. Setting the ratio lets the painter
    // below work in logical units again.
    pixmap = QPixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  }
  // An image that fails to parse is stored as a null pixmap, so it is not parsed again on every
  // paint.
  cache.insert(key, pixmap);
  return pixmap;
}

QFont emojiFont(int size) {
  QFont font = themeFont(size);
  // setPixelSize accepts only values above zero, hence the lower bound.
  font.setPixelSize(std::max(1, size));
  return font;
}

}  // namespace

bool hasCountryFlagImage(const QString& code) { return !code.isEmpty() && QFile::exists(imagePath(code)); }

int countryFlagWidth(const QString& code, int size) {
  if (hasCountryFlagImage(code)) return qRound(size * 1.5);
  // Measured on one fixed pair of letters, so the result does not depend on the country.
  return QFontMetrics(emojiFont(size)).horizontalAdvance(QStringLiteral("🇦🇦"));
}

void paintCountryFlag(QPainter& painter, QPoint at, const QString& code, const QString& emoji, int size) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (!hasCountryFlagImage(code)) {
    painter.setFont(emojiFont(size));
    painter.setPen(Qt::white);
    painter.drawText(QRect(at, QSize(countryFlagWidth(code, size), size)), Qt::AlignCenter, emoji);
    painter.restore();
    return;
  }
  const QRectF box(at, QSizeF(size * 1.5, size));
  // A size of 18 gives 3.24; 10 would give 1.8 and is raised to 2, and 30 would give 5.4 and is
  // cut to 4.
  const qreal radius = std::clamp(size * 0.18, 2.0, 4.0);
  QPainterPath shape;
  shape.addRoundedRect(box, radius, radius);
  painter.setClipPath(shape);
  // Upper case makes "us" and "US" share one cache entry.
  painter.drawPixmap(box.topLeft(), flagPixmap(code.toUpper(), box.size().toSize(), painter.device()->devicePixelRatioF()));
  // The clip would cut off the outer half of the outline, so it ends before the outline is drawn.
  painter.setClipping(false);
  painter.setPen(QPen(QColor(255, 255, 255, qRound(255 * 0.28)), 0.8));
  painter.drawPath(shape);
  painter.restore();
}

CountryFlag::CountryFlag(QString code, QString emoji, int size, QWidget* parent)
    : QWidget(parent), code_(std::move(code)), emoji_(std::move(emoji)), size_(size) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(sizeHint());
}

void CountryFlag::setCountry(const QString& code, const QString& emoji) {
  code_ = code;
  emoji_ = emoji;
  // Changing between an image and an emoji can change the width.
  setFixedSize(sizeHint());
  update();
}

QSize CountryFlag::sizeHint() const { return QSize(countryFlagWidth(code_, size_), size_); }

void CountryFlag::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintCountryFlag(painter, QPoint(0, 0), code_, emoji_, size_);
}

}  // namespace tolvane

/*
 * Paints the whole trigger itself and leaves clicks, focus and the pressed state to
 * QAbstractButton. sizeHint and paintEvent step through the same pieces with the same gaps, so a
 * change to one needs the same change in the other. The setters ask for a new layout as well as a
 * repaint, because the width depends on the country and on the mark.
 */
#include "presentation/widgets/phone_field/country_picker_button.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/phone_field/country_flag.h"

namespace tolvane {
namespace {

constexpr int kMargin = 2;

QString dialText(const Country& country) { return QLatin1Char('+') + country.dialCode; }

}  // namespace

int countryButtonGap(const QFont& font) {
  // A font sized in pixels reports a point size of -1, so the pixel size is tried next.
  const qreal size = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() > 0 ? font.pixelSize() : 14;
  // A size of 14 gives 2, raised to 4; 40 gives 6. The gap first exceeds 4 at size 33.
  return std::clamp(qRound(size * 0.14), 4, 8);
}

CountryPickerButton::CountryPickerButton(Country country, CountryButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), country_(std::move(country)), style_(std::move(style)) {
  setCursor(Qt::PointingHandCursor);
  // Only Tab gives the button focus, so clicking it does not take focus from a text field.
  setFocusPolicy(Qt::TabFocus);
  setAccessibleName(country_.localizedName(QStringLiteral("en")));
}

void CountryPickerButton::setCountry(const Country& country) {
  country_ = country;
  setAccessibleName(country_.localizedName(QStringLiteral("en")));
  updateGeometry();
  update();
}

void CountryPickerButton::setIconShown(bool shown) {
  style_.showIcon = shown;
  updateGeometry();
  update();
}

QSize CountryPickerButton::sizeHint() const {
  const int gap = countryButtonGap(style_.font);
  int width = countryFlagWidth(country_.code, style_.flagSize) + gap;
  if (style_.showIcon) width += style_.iconSize + gap;
  width += QFontMetrics(style_.font).horizontalAdvance(dialText(country_));
  // The icon's size counts even while the icon is hidden, so setIconShown never changes the
  // height.
  const int height = std::max({style_.flagSize, style_.iconSize, QFontMetrics(style_.font).height()});
  // The extra 4 is 2 px on each side inside the margin. With a 27 px flag, gaps of 4, a 16 px icon
  // and 30 px of text the hint is 89; painting starts at 4 and the text ends at 85.
  return QSize(width + 2 * kMargin + 4, height + 2 * kMargin);
}

void CountryPickerButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (underMouse() || hasFocus() || isDown()) {
    QPainterPath touch;
    touch.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(touch, palette::withOpacity(palette::white(), isDown() ? 0.12 : 0.06));
  }
  const int gap = countryButtonGap(style_.font);
  const int middle = height() / 2;
  int x = kMargin + 2;
  paintCountryFlag(painter, QPoint(x, middle - style_.flagSize / 2), country_.code, country_.flag, style_.flagSize);
  x += countryFlagWidth(country_.code, style_.flagSize) + gap;
  if (style_.showIcon) {
    painter.drawPixmap(x, middle - style_.iconSize / 2,
                       icons::pixmap(icons::arrowDropDown, style_.iconSize, palette::muted(), devicePixelRatioF()));
    x += style_.iconSize + gap;
  }
  painter.setFont(style_.font);
  painter.setPen(style_.color);
  painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, dialText(country_));
}

}  // namespace tolvane

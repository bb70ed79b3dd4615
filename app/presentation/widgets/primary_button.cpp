/*
 * Paints the button and keeps two separate states, loading and the pressed look. Mouse events set
 * the pressed look, which moves squeeze_ between 0 and 1; each step repaints, and paintEvent turns
 * squeeze_ into a narrower face and a stronger glow. While loading, the mouse and key handlers
 * accept the input before QAbstractButton can make a click of it, and the spinner stands in for
 * the caption.
 */
#include "presentation/widgets/primary_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "presentation/navigation/motion.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/loading_indicator.h"

namespace tolvane {

PrimaryButton::PrimaryButton(const QString& label, QWidget* parent)
    : QAbstractButton(parent),
      color_(palette::accent()),
      spinner_(new LoadingIndicator(20, Qt::white, this)),
      animation_(new QVariantAnimation(this)) {
  setText(label);
  setFont(themeFont(15, 600));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(48 + 12);  // the face and room for its glow
  spinner_->hide();
  animation_->setDuration(150);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    squeeze_ = v.toDouble();
    update();
  });
}

QSize PrimaryButton::sizeHint() const {
  return {240, 60};
}

void PrimaryButton::setLoading(bool loading) {
  if (loading_ == loading) return;
  loading_ = loading;
  spinner_->setVisible(loading);
  setCursor(loading ? Qt::ArrowCursor : Qt::PointingHandCursor);
  update();
}

void PrimaryButton::setPressedLook(bool pressed) {
  if (pressed_ == pressed) return;
  pressed_ = pressed;
  animation_->stop();
  // Without motion no valueChanged will arrive, so the end value is set and painted here.
  if (!motion::enabled()) {
    squeeze_ = pressed ? 1 : 0;
    update();
    return;
  }
  // Starts from the current value: a release when the press has only reached 0.4 eases back from
  // 0.4 instead of jumping to 1 first.
  animation_->setStartValue(squeeze_);
  // Doubles like the start value, because QVariantAnimation interpolates only between values of
  // the same type.
  animation_->setEndValue(pressed ? 1.0 : 0.0);
  animation_->start();
}

// QAbstractButton asks this before it treats a mouse position as a press. The rectangle includes
// the glow strip under the face, so a tap there counts too.
bool PrimaryButton::hitButton(const QPoint& pos) const {
  return !loading_ && rect().contains(pos);
}

void PrimaryButton::mousePressEvent(QMouseEvent* event) {
  // The pressed look follows the pointer even while loading; the tap itself does not count then.
  if (event->button() == Qt::LeftButton) setPressedLook(true);
  // Accepted, so the press does not travel on to the parent widget.
  if (loading_) return event->accept();
  QAbstractButton::mousePressEvent(event);
}

void PrimaryButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) setPressedLook(false);
  if (loading_) return event->accept();
  QAbstractButton::mouseReleaseEvent(event);
}

void PrimaryButton::keyPressEvent(QKeyEvent* event) {
  // Holds back only the keys that press a button; others, such as the arrows that move the focus,
  // still reach the base class.
  if (loading_ && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter))
    return event->accept();
  QAbstractButton::keyPressEvent(event);
}

void PrimaryButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Fully pressed, the face loses 2 pixels on each side: 240 wide becomes 236.
  const double inset = 2.0 * squeeze_;
  const QRectF face = QRectF(0, 0, width(), 48).adjusted(inset, 0, -inset, 0);
  // The glow below the face deepens while pressed.
  for (int i = 4; i >= 1; --i) {
    // Four layers, the widest and faintest first. At rest their opacity goes from 0.015 (i = 4) to
    // 0.06 (i = 1), and pressed the last reaches 0.11. The lowest layer ends 6 pixels below the
    // face, inside the 12 kept free for the glow.
    QColor glow = palette::withOpacity(color_, (0.06 + 0.05 * squeeze_) * (5 - i) / 4.0);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawRoundedRect(face.adjusted(4 - i, 2 + i, -(4 - i), 2 + i), 14, 14);
  }
  QColor faceColor = color_;
  if (underMouse() && !loading_) faceColor = faceColor.lighter(108);
  p.setBrush(faceColor);
  p.drawRoundedRect(face, 12, 12);
  if (loading_) {
    // The spinner is a child that paints itself, so it is only placed here; 10 is half the 20
    // given to its constructor.
    spinner_->move(int(face.center().x() - 10), int(face.center().y() - 10));
    return;
  }
  p.setPen(Qt::white);
  p.setFont(font());
  p.drawText(face, Qt::AlignCenter, text());
  if (hasFocus()) {
    p.setPen(QPen(palette::withOpacity(Qt::white, 0.6), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(face.adjusted(2, 2, -2, -2), 10, 10);
  }
}

}  // namespace tolvane

/*
 * Draws one pullable call and reports a press of its button through the callback given at
 * construction. The look is the row's whole state: setLook() stores it and refresh() spreads it
 * over labels and button. The visible content sits on an inner face, so the entrance can fade and
 * shift it without moving the row in its layout. Face and row heights depend on the width, since
 * the name may wrap.
 */
#include "presentation/screens/dialer/pull_call_row.h"

#include "core/locales/translate.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/tween.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tolvane {

namespace {

constexpr int kSpinner = 14;
constexpr double kSlide = 8;

}  // namespace

PullButton::PullButton(QWidget* parent)
    : QAbstractButton(parent),
      spinner_(new Loader(kSpinner, palette::white(), this)),
      opacity_(new Tween(1.0, 150, QEasingCurve::Linear, [this](double) { update(); }, this)) {
  setObjectName(QStringLiteral("pullButton"));
  setText(translate(QStringLiteral("Pull")));
  setFont(themeFont(14, 600));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setMinimumSize(64, 32);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  spinner_->hide();
}

// The text gets 16 pixels on each side, with 64 as the least width: a text 40 wide gives 72, one
// 20 wide gives 64.
QSize PullButton::sizeHint() const {
  const int textWidth = fontMetrics().horizontalAdvance(text()) + 32;
  return {std::max(64, textWidth), 32};
}

double PullButton::opacityTarget() const { return opacity_->target(); }

// Changes only spinner and text; whether the button can be pressed is set apart from it through
// setEnabled().
void PullButton::setPulling(bool pulling) {
  if (pulling_ == pulling) return;
  pulling_ = pulling;
  spinner_->setVisible(pulling);
  update();
}

// Follows the enabled state from here, so cursor and strength stay right whoever changes it. The
// strength fades to its new value through the tween, whose steps repaint the button.
void PullButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    opacity_->to(isEnabled() ? 1.0 : 0.5);
  }
  QAbstractButton::changeEvent(event);
}

void PullButton::resizeEvent(QResizeEvent*) {
  spinner_->move((width() - kSpinner) / 2, (height() - kSpinner) / 2);
}

void PullButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity_->value());
  p.setPen(Qt::NoPen);
  p.setBrush(isDown() ? palette::success().darker(115) : palette::success());
  p.drawRoundedRect(QRectF(rect()), 8, 8);
  // While pulling, only the green face is painted; the spinner is a child widget and draws itself
  // above it.
  if (pulling_) return;
  p.setPen(palette::white());
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, text());
}

PullCallRow::PullCallRow(const PullRowLook& look, std::function<void(const QString&)> onPull, QWidget* parent)
    : QWidget(parent), look_(look) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Layouts ask for heightForWidth() only when the size policy carries this flag.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  face_ = new QFrame(this);
  face_->setObjectName(QStringLiteral("pullRowFace"));
  face_->setStyleSheet(QStringLiteral("#pullRowFace{background:%1;border-radius:12px;}").arg(palette::surface().name()));
  auto* line = new QHBoxLayout(face_);
  line->setContentsMargins(12, 10, 12, 10);
  line->setSpacing(12);
  auto* icon = new QLabel;
  icon->setPixmap(icons::pixmap(icons::devices, 22, palette::success(), devicePixelRatioF()));
  icon->setFixedSize(22, 22);
  line->addWidget(icon, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(2);
  name_ = new ElidedLabel({}, 2);
  name_->setFont(themeFont(14, 500));
  name_->setColor(palette::white());
  texts->addWidget(name_);
  number_ = new ElidedLabel({}, 1);
  number_->setFont(themeFont(12));
  number_->setColor(palette::muted());
  texts->addWidget(number_);
  line->addLayout(texts, 1);
  line->setAlignment(texts, Qt::AlignVCenter);
  button_ = new PullButton;
  line->addWidget(button_, 0, Qt::AlignVCenter);
  // The lambda reads look_ at the moment of the press, so a row that was given a new look acts on
  // the current call id and enabled state.
  connect(button_, &QAbstractButton::clicked, this, [this, onPull = std::move(onPull)] {
    if (look_.enabled && onPull) onPull(look_.callId);
  });
  entrance_ = new Tween(1.0, 220, QEasingCurve::OutCubic, [this](double t) {
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(face_->graphicsEffect());
    if (t >= 1.0) {
      // In place: nothing left to blend.
      if (fade) face_->setGraphicsEffect(nullptr);
    } else {
      // The effect is created on the first step below 1. The face owns it, and setting null above
      // deletes it, which is why it is looked up anew at each step instead of being kept in a
      // pointer.
      if (!fade) face_->setGraphicsEffect(fade = new QGraphicsOpacityEffect(face_));
      fade->setOpacity(t);
    }
    placeFace();
  }, this);
  // Must come after entrance_ is created, because placeFace() reads its value.
  refresh();
}

// An equal look ends here and spares the row a new layout pass when the list is rebuilt for other
// reasons.
void PullCallRow::setLook(const PullRowLook& look) {
  if (look == look_) return;
  look_ = look;
  refresh();
}

void PullCallRow::refresh() {
  name_->setText(headline());
  number_->setText(look_.number.value_or(QString()));
  number_->setVisible(look_.number.has_value());
  button_->setEnabled(look_.enabled);
  button_->setPulling(look_.pulling);
  // The face is placed by hand, not by a layout of the row, so the parent layout has to be told
  // that the needed height may have changed.
  updateGeometry();
  placeFace();
}

QString PullCallRow::headline() const { return translate(QStringLiteral("On call with")) + QLatin1Char(' ') + look_.name; }

bool PullCallRow::showsNumber() const { return !number_->isHidden(); }

// The tween rests at 1 from construction, so it is set back to 0 first; a row for which this is
// not called simply stands in place.
void PullCallRow::enter() {
  entrance_->jump(0.0);
  entrance_->to(1.0);
}

int PullCallRow::heightForWidth(int width) const { return face_->heightForWidth(width); }

QSize PullCallRow::sizeHint() const {
  const QSize face = face_->sizeHint();
  // Before the first layout the width may be 0, so at least 1 is asked for.
  return {face.width(), heightForWidth(std::max(1, width()))};
}

void PullCallRow::resizeEvent(QResizeEvent*) { placeFace(); }

bool PullCallRow::event(QEvent* event) {
  // The face's texts changed their needs (a new name, the style's font once shown): the row's height follows.
  if (event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    placeFace();
  }
  return QWidget::event(event);
}

// The face starts 8 pixels low and rises to 0: at a tween value of 0.25 it sits 0.75 * 8 = 6
// pixels down. The row's own height leaves the shift out, so the layout around it stays still.
void PullCallRow::placeFace() {
  const int slide = qRound((1.0 - entrance_->value()) * kSlide);
  face_->setGeometry(0, slide, width(), face_->heightForWidth(width()));
}

}  // namespace tolvane

/*
 * Draws a centred logo over a background that fills the window, and scales both up once the
 * controller raises its animate flag. The screen itself triggers that: after the next frame it
 * calls the controller's ready step, which sets the flag and then decides the route.
 */
#include "presentation/screens/splash/splash_screen.h"

#include <QVariantAnimation>

#include "presentation/navigation/motion.h"
#include "presentation/navigation/navigator.h"
#include "presentation/screens/splash/splash_controller.h"
#include "presentation/widgets/image_widget.h"

namespace tolvane {

SplashScreen::SplashScreen(SplashController* controller, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      background_(new ImageWidget(QStringLiteral("assets/images/splash_bg.png"), 0, 0, ImageFit::Cover, this)),
      logo_(new ImageWidget(QStringLiteral("assets/images/logo.svg"), 0, 0, {}, this)) {
  setObjectName(QStringLiteral("SplashScreen"));
  logo_->setScale(0.5);
  if (!controller) return;
  watch(&controller->animate, this, [this] {
    if (controller_ && controller_->animate()) startAnimations();
  });
  // The callback runs a frame later, when the controller may be gone, so it holds a weak pointer.
  QPointer<SplashController> weak(controller);
  if (Navigator* nav = Navigator::main()) {
    nav->afterNextFrame([weak] {
      if (weak) weak->onReady();
    });
  }
}

void SplashScreen::resizeEvent(QResizeEvent*) {
  background_->setGeometry(rect());
  QSize natural = logo_->naturalSize();
  // Without a valid natural size the logo counts as 240 by 80, which makes the box 288 by 96.
  if (!natural.isValid()) natural = QSize(240, 80);
  // Room around the logo for its overshoot.
  const QSize box = natural * 1.2;
  logo_->setGeometry(QRect(QPoint((width() - box.width()) / 2, (height() - box.height()) / 2), box));
}

void SplashScreen::startAnimations() {
  // With motion off, both pictures jump to the scales the animations would end on.
  if (!motion::enabled()) {
    background_->setScale(1.65);
    logo_->setScale(1.1 / 1.2);
    return;
  }
  // The logo's OutBack curve passes its end value by about a tenth of the change: from 0.417 to
  // 0.917 it peaks near 0.967, still below the full box.
  auto run = [this](ImageWidget* image, double from, double to, int ms, QEasingCurve curve) {
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(ms);
    animation->setEasingCurve(curve);
    connect(animation, &QVariantAnimation::valueChanged, image,
            [image](const QVariant& v) { image->setScale(v.toDouble()); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
  };
  run(background_, 1.0, 1.65, 4000, QEasingCurve::OutQuart);
  // The logo box is 1.2 times the logo, so a scale of 1/1.2 draws it at its own size.
  run(logo_, 0.5 / 1.2, 1.1 / 1.2, 1500, QEasingCurve::OutBack);
}

}  // namespace tolvane

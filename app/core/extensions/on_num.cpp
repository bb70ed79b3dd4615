#include "core/extensions/on_num.h"

#include <QGraphicsBlurEffect>

namespace tolvane {

QGraphicsBlurEffect* OnNum::blur(qreal sigma) {
  auto* effect = new QGraphicsBlurEffect();
  // Qt's blur takes a radius; three standard deviations hold all of a Gaussian that shows.
  effect->setBlurRadius(3 * sigma);
  effect->setBlurHints(QGraphicsBlurEffect::QualityHint);
  return effect;
}

}  // namespace tolvane

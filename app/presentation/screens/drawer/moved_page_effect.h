#pragma once

#include <QGraphicsEffect>

namespace tolvane {

// Draws a page moved, shrunk, rounded, blurred and shadowed by the drawer's progress t (0 < t ≤ 1).
class MovedPageEffect : public QGraphicsEffect {
  Q_OBJECT
 public:
  using QGraphicsEffect::QGraphicsEffect;
  void setProgress(double t);
  double progress() const { return t_; }
  QRectF boundingRectFor(const QRectF& rect) const override;

 protected:
  void draw(QPainter* painter) override;

 private:
  double t_ = 0;
};

}  // namespace tolvane

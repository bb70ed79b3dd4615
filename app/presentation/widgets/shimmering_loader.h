#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace tolvane {

// The placeholder of a list that is loading: 12 rounded rows sharing the height, 12 apart, with a highlight
// band sweeping across from left to right every 1500 ms.
class ShimmeringLoader : public QWidget {
  Q_OBJECT
 public:
  explicit ShimmeringLoader(int padding = 0, int radius = 12, QColor color = QColor(), QWidget* parent = nullptr);
  // The rows' rectangles for the current size.
  QList<QRectF> rows() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  int padding_, radius_;
  QColor color_;
  QVariantAnimation* sweep_;
};

}  // namespace tolvane

#pragma once

// Three rising bars for the network quality (0 to 3), lit in the level's colour over a faint white.

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

namespace tolvane {

class NetworkSignalBars : public QWidget {
  Q_OBJECT
 public:
  explicit NetworkSignalBars(int level, int size = 16, const QString& label = {}, QWidget* parent = nullptr);

  void setLevel(int level, const QString& label = {});
  int level() const { return level_; }
  static QColor colorFor(int level);
  static QColor inactiveColor();
  // Bar `index` (0 to 2) in a box of width x height: thirds less two gaps, rising from 57 % to 100 %.
  static QRectF barRect(int index, double width, double height);
  // The tooltip: the given label, else "Offline", "Poor", "Medium" or "Good" by level.
  static QString labelFor(int level, const QString& label);
  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int level_;
  int size_;
};

}  // namespace tolvane

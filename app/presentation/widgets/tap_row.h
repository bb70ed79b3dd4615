#pragma once

// A row or block that calls `onTap` when clicked and shows a pointing hand; optionally a rounded fill that
// changes under the mouse. Without a callback it takes no taps and never highlights.

#include <QColor>
#include <QWidget>
#include <functional>

namespace tolvane {

class TapRow : public QWidget {
  Q_OBJECT
 public:
  explicit TapRow(std::function<void()> onTap, QColor fill = Qt::transparent, QColor hoverFill = Qt::transparent,
                  double radius = 0, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> onTap_;
  QColor fill_;
  QColor hoverFill_;
  double radius_;
};

}  // namespace tolvane

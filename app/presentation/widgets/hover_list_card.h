#pragma once

// The hoverable row card of the application's lists, alone or stacked into one rounded group.

#include <QColor>
#include <QWidget>
#include <functional>

class QVariantAnimation;

namespace tolvane {

enum class HoverListCardPosition { standalone, first, middle, last };

struct CardShape {
  bool roundTop = false;
  bool roundBottom = false;
  bool borderTop = false;
  bool borderBottom = false;
  int gapBelow = 0;
  bool operator==(const CardShape&) const = default;
};
// Corners (radius 12), bordered sides (left and right always) and the gap below for a place in a group.
CardShape cardShape(HoverListCardPosition position);
// The place of row `index` in a group of `count` rows.
HoverListCardPosition cardPositionOf(int index, int count);

class HoverListCard : public QWidget {
  Q_OBJECT
 public:
  HoverListCard(QWidget* child, std::function<void()> onTap, QMargins padding = QMargins(12, 10, 8, 10),
                HoverListCardPosition position = HoverListCardPosition::standalone, QWidget* parent = nullptr);

  bool isHovered() const { return hovered_; }
  QColor currentFill() const;
  // A list that keeps its rows across changes moves a card to another place or gives it other content.
  void setShape(QMargins padding, HoverListCardPosition position);
  void replaceChild(QWidget* child);

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void setHovered(bool hovered);
  void applyMargins();
  std::function<void()> onTap_;
  QWidget* child_;
  QMargins padding_;
  HoverListCardPosition position_;
  bool hovered_ = false;
  bool pressed_ = false;
  double hover_ = 0;
  QVariantAnimation* animation_;
};

}  // namespace tolvane

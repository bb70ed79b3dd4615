#pragma once

// One entry of the bottom bar: icon (outlined, filled while selected), label and unread badge, with hover,
// press and selection animations.

#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QString>
#include <QWidget>
#include <functional>

#include "presentation/screens/nav/nav_metrics.h"

namespace tolvane {

class NavTab : public QWidget {
  Q_OBJECT
 public:
  NavTab(int tab, std::function<void(int)> onTap, QWidget* parent = nullptr);

  void setSelected(bool selected);
  // A new bump replays the badge's pop.
  void setBadge(int count, int bump);
  void setMetrics(const NavMetrics& metrics);

  int tab() const { return tab_; }
  QString label() const { return label_; }
  bool isSelected() const { return selected_; }
  int badgeCount() const { return badgeCount_; }
  int bump() const { return bump_; }
  // The badge's text when one is shown, else empty.
  QString badgeText() const;
  double popScale() const { return popScale_; }
  bool isHovered() const { return hovered_; }
  bool isPressedLook() const { return pressed_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QVariantAnimation* animate(double from, double to, int ms, const QEasingCurve& curve, double* target);
  QPixmap tinted(const QString& variant, int size, const QColor& color) const;

  int tab_;
  std::function<void(int)> onTap_;
  QString label_;
  QString iconName_;
  NavMetrics metrics_;
  bool selected_ = false;
  bool hovered_ = false;
  bool pressed_ = false;
  int badgeCount_ = 0;
  int bump_ = 0;
  // Animated values.
  double select_ = 0;
  double hover_ = 0;
  double scale_ = 1;
  double popScale_ = 1;
  double badgeOpacity_ = 0;
  QPointer<QVariantAnimation> selectAnimation_;
  QPointer<QVariantAnimation> hoverAnimation_;
  QPointer<QVariantAnimation> scaleAnimation_;
  QPointer<QVariantAnimation> popAnimation_;
  QPointer<QVariantAnimation> badgeAnimation_;
};

}  // namespace tolvane

#pragma once

// The round floating add button of list screens: a raised 56 circle whose ring and glow brighten when
// highlighted, shrinking a little while pressed; while `loading` it shows a spinner and takes no taps.

#include <QAbstractButton>

#include "presentation/theme/icons.h"

class QVariantAnimation;

namespace tolvane {

class LoadingIndicator;

class AppActionButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit AppActionButton(const QString& label, char32_t icon = icons::add, int size = 56, QWidget* parent = nullptr);

  void setLoading(bool loading);
  bool isLoading() const { return loading_; }
  bool isHovered() const { return hovered_; }
  bool isPressedLook() const { return pressed_; }
  // The scale the button is drawn at: 0.92 while pressed and not loading, else 1.
  double targetScale() const { return pressed_ && !loading_ ? 0.92 : 1.0; }
  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void animateTo();
  char32_t icon_;
  int size_;
  bool loading_ = false;
  bool hovered_ = false;
  bool pressed_ = false;
  double scale_ = 1.0;
  double highlight_ = 0.0;
  LoadingIndicator* spinner_;
  QVariantAnimation* scaleAnimation_;
  QVariantAnimation* highlightAnimation_;
};

}  // namespace tolvane

#pragma once

// The full-width call to action of forms and sheets: a 48-high accent face with a glow; while `loading`
// it shows a small white spinner instead of its caption and ignores taps.

#include <QAbstractButton>
#include <QColor>

class QVariantAnimation;

namespace tolvane {

class LoadingIndicator;

class PrimaryButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit PrimaryButton(const QString& label, QWidget* parent = nullptr);

  void setLoading(bool loading);
  bool isLoading() const { return loading_; }
  bool isPressedLook() const { return pressed_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  void setPressedLook(bool pressed);
  bool loading_ = false;
  bool pressed_ = false;
  double squeeze_ = 0;  // 0..1, animated towards the pressed look
  QColor color_;
  LoadingIndicator* spinner_;
  QVariantAnimation* animation_;
};

}  // namespace tolvane

#pragma once

// The red round button that ends (or declines) the call.

#include <QWidget>

#include <functional>

namespace tolvane {

class HangupButton : public QWidget {
  Q_OBJECT
 public:
  explicit HangupButton(std::function<void()> onTap, QWidget* parent = nullptr);
  void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
  void click();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> onTap_;
};

}  // namespace tolvane

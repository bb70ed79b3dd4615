#pragma once

// The red round button that ends (or declines) the call.

#include "presentation/widgets/round_button.h"

namespace tolvane {

class HangupButton : public RoundButton {
  Q_OBJECT
 public:
  explicit HangupButton(std::function<void()> onTap, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace tolvane

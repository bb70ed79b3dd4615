#pragma once

// The card that announces a second incoming call while a call is established, with its Decline action.

#include <QFrame>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace tolvane {

class WaitingCallBanner : public QFrame {
  Q_OBJECT
 public:
  WaitingCallBanner(std::function<void()> onDecline, bool compact, QWidget* parent = nullptr);

  void setCaller(const QString& name, const std::optional<QString>& number);

  QLabel* nameLabel() const { return name_; }
  // Hidden when the number is empty or the same number as the name.
  QLabel* numberLabel() const { return number_; }
  QPushButton* declineButton() const { return decline_; }

 private:
  QLabel* name_;
  QLabel* number_;
  QPushButton* decline_;
};

}  // namespace tolvane

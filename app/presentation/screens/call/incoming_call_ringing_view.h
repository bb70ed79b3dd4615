#pragma once

// The full-window view of an incoming call that rings: who calls, on which line, and Accept / Decline.
// While an answered call waits for its INVITE it shows a spinner; a failed set-up shows its error with
// Try Again, and Decline becomes Close.

#include <QWidget>

class QLabel;
class QAbstractButton;
class QPushButton;

namespace tolvane {

class CallController;
class LoadingIndicator;
class RippleAvatar;

class IncomingCallRingingView : public QWidget {
  Q_OBJECT
 public:
  explicit IncomingCallRingingView(CallController& controller, QWidget* parent = nullptr);

  void refresh();

  QLabel* headingLabel() const { return heading_; }
  QLabel* nameLabel() const { return name_; }
  QLabel* numberLabel() const { return number_; }
  QLabel* statusLabel() const { return status_; }
  QLabel* errorLabel() const { return error_; }
  QAbstractButton* acceptButton() const { return accept_; }
  QAbstractButton* declineButton() const { return decline_; }
  QPushButton* silenceButton() const { return silence_; }
  QPushButton* retryButton() const { return retry_; }
  QPushButton* backButton() const { return back_; }
  bool isSpinnerShown() const;

 private:
  CallController& controller_;
  RippleAvatar* avatar_;
  QLabel* heading_;
  QLabel* name_;
  QLabel* number_;
  QLabel* status_;
  QWidget* spinner_;
  QWidget* loader_;
  QWidget* errorBox_;
  QLabel* error_;
  QPushButton* retry_;
  QPushButton* silence_;
  QAbstractButton* decline_;
  QAbstractButton* accept_;
  QPushButton* back_;
};

}  // namespace tolvane

#pragma once

// The guest waiting room's page: a spinning badge, the wait explained, and the Leave button. It fills the
// window on the meeting background; the back action does not close it but leaves the waiting room, so the
// meetings endpoint always hears that the guest is gone.

#include <QPointer>
#include <QWidget>

namespace tolvane {

class MeetingWaitingRoomController;
class PrimaryButton;

class MeetingWaitingRoomScreen : public QWidget {
  Q_OBJECT
 public:
  explicit MeetingWaitingRoomScreen(MeetingWaitingRoomController& controller, QWidget* parent = nullptr);

  PrimaryButton* leaveButton() const { return leave_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void leave();

  QPointer<MeetingWaitingRoomController> controller_;
  PrimaryButton* leave_;
};

}  // namespace tolvane

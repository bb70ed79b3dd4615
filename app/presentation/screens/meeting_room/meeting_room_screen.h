#pragma once

// The live meeting: the header on top, the video stage with the host's waiting banner over it, the controls
// bar under it, and the ended panel over everything once the meeting has ended for this user. The screen is
// a view on the route's controller and keeps no meeting state of its own; the user's back action does not
// leave the page but asks the controller whether to leave.

#include <QPointer>
#include <QWidget>

namespace tolvane {

class MeetingControlsBar;
class MeetingEndedOverlay;
class MeetingRoomController;
class MeetingRoomHeader;
class MeetingVideoStage;
class MeetingWaitingBanner;

class MeetingRoomScreen : public QWidget {
  Q_OBJECT
 public:
  explicit MeetingRoomScreen(MeetingRoomController& controller, QWidget* parent = nullptr);

  // A back request that the page refused (the mouse's back button, a pop of the route).
  void requestBack();

  MeetingRoomHeader* header() const { return header_; }
  MeetingVideoStage* stage() const { return stage_; }
  MeetingWaitingBanner* banner() const { return banner_; }
  MeetingControlsBar* controls() const { return controls_; }
  MeetingEndedOverlay* endedOverlay() const { return ended_; }

 protected:
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refreshStage();
  void refreshControls();
  void refreshHeader();
  void refreshBanner();
  void placeFloating();

  QPointer<MeetingRoomController> controller_;
  MeetingRoomHeader* header_;
  QWidget* body_;
  MeetingVideoStage* stage_;
  MeetingWaitingBanner* banner_;
  QWidget* floating_;
  MeetingControlsBar* controls_;
  MeetingEndedOverlay* ended_;
};

}  // namespace tolvane

#pragma once

// The floating bar under the meeting stage: microphone, camera, screen share, chat, participants, layout,
// for the host recording and ending the meeting, and leaving. It holds no meeting state: it draws the
// values it is given and hands every press to its actions.

#include "presentation/screens/meeting_room/meeting_stage_layout.h"

#include <QWidget>

#include <functional>

class QHBoxLayout;

namespace tolvane {

class MeetingLayoutMenuButton;
class MeetingRoundAction;
class MeetingSplitToggle;

struct MeetingControlsState {
  bool micEnabled = true;
  bool cameraEnabled = true;
  bool screenSharing = false;
  bool leaving = false;
  bool endingForEveryone = false;
  bool host = false;
  int unreadChat = 0;
  bool chatOpen = false;
  MeetingLayoutMode layout = MeetingLayoutMode::Auto;
  bool recording = false;
  bool recordingBusy = false;
  bool operator==(const MeetingControlsState&) const = default;
};

struct MeetingControlsActions {
  std::function<void()> toggleMicrophone;
  std::function<void()> toggleCamera;
  std::function<void()> toggleScreenShare;
  std::function<void()> openChat;
  std::function<void()> openParticipants;
  std::function<void(MeetingLayoutMode)> setLayoutMode;
  std::function<void()> toggleRecording;
  std::function<void()> leave;
  std::function<void()> endMeeting;
};

class MeetingControlsBar : public QWidget {
  Q_OBJECT
 public:
  explicit MeetingControlsBar(MeetingControlsActions actions, QWidget* parent = nullptr);

  void setState(const MeetingControlsState& state);
  const MeetingControlsState& state() const { return state_; }
  // Picks the controls' size so that the bar fits `width`.
  void fitWidth(int width);

  MeetingSplitToggle* microphone() const { return mic_; }
  MeetingSplitToggle* camera() const { return camera_; }
  MeetingRoundAction* screenShare() const { return share_; }
  MeetingRoundAction* chat() const { return chat_; }
  MeetingRoundAction* participants() const { return people_; }
  MeetingLayoutMenuButton* layoutButton() const { return layout_; }
  MeetingRoundAction* record() const { return record_; }
  MeetingRoundAction* leave() const { return leave_; }
  MeetingRoundAction* endMeeting() const { return end_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void render();
  void applyDiameter(int diameter);

  MeetingControlsActions actions_;
  MeetingControlsState state_;
  int diameter_ = 48;
  QHBoxLayout* row_;
  MeetingSplitToggle* mic_;
  MeetingSplitToggle* camera_;
  MeetingRoundAction* share_;
  MeetingRoundAction* chat_;
  MeetingRoundAction* people_;
  MeetingLayoutMenuButton* layout_;
  MeetingRoundAction* record_;
  MeetingRoundAction* leave_;
  MeetingRoundAction* end_;
};

}  // namespace tolvane

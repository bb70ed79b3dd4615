#pragma once

// The top bar of the meeting room: back (leaves at once), the app's icon, the meeting's title over the
// brand line, the recording badge, the host's waiting count, the participant count and the invite button.

#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QToolButton;

namespace tolvane {

class ElidedLabel;

struct MeetingHeaderState {
  QString title;
  QString subtitle;
  bool recording = false;
  bool host = false;
  int waitingCount = 0;
  int participantCount = 0;
  bool operator==(const MeetingHeaderState&) const = default;
};

struct MeetingHeaderActions {
  std::function<void()> back;
  std::function<void()> openParticipants;
  std::function<void()> openInvite;
};

class MeetingRoomHeader : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 64;

  explicit MeetingRoomHeader(MeetingHeaderActions actions, QWidget* parent = nullptr);
  void setState(const MeetingHeaderState& state);

  QSize sizeHint() const override;
  QAbstractButton* backButton() const;
  ElidedLabel* title() const { return title_; }
  ElidedLabel* subtitle() const { return subtitle_; }
  QWidget* recordingBadge() const { return rec_; }
  QPushButton* waitingButton() const { return waiting_; }
  QPushButton* participantsButton() const { return people_; }
  QToolButton* inviteButton() const { return invite_; }

 private:
  MeetingHeaderActions actions_;
  QToolButton* back_;
  ElidedLabel* title_;
  ElidedLabel* subtitle_;
  QWidget* rec_;
  QPushButton* waiting_;
  QPushButton* people_;
  QToolButton* invite_;
};

}  // namespace tolvane

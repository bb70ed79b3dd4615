#pragma once

// The contents of the meeting room's three bottom sheets: the chat, the participants with the host's
// waiting list and per-participant menu, and the invite link. Each draws the values it is given and hands
// every press to its actions; names and messages are plain text.

#include "presentation/navigation/overlay.h"
#include "models/meeting_model.h"
#include "services/meetings/room_participants.h"
#include "presentation/widgets/sheet_frame.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tolvane {

struct MeetingChatLine {
  QString senderName;
  QString text;
  bool isMine = false;
};

class MeetingChatSheet : public SheetFrame {
  Q_OBJECT
 public:
  using Send = std::function<QCoro::Task<>(QString)>;
  explicit MeetingChatSheet(Send onSend, QWidget* parent = nullptr);

  void setMessages(const QList<MeetingChatLine>& messages);
  QLineEdit* field() const { return field_; }
  QAbstractButton* sendButton() const;
  // The bubbles' texts in order, for the screens' tests.
  QStringList shownTexts() const;
  bool showsEmptyText() const;
  QCoro::Task<> send();
  QSize sizeHint() const override;
  // 60 % of the window's height, whatever the messages need.
  bool hasHeightForWidth() const override { return false; }

 private:
  Send send_;
  QLineEdit* field_;
  QPushButton* sendButton_;
  QScrollArea* scroll_;
  QWidget* list_;
  QVBoxLayout* column_;
  QLabel* empty_;
  QList<QLabel*> texts_;
};

// Host menu rows, in order.
enum class HostParticipantAction { Mute, DisableVideo, Remove };

struct MeetingParticipantRow {
  RoomParticipant participant;
  QString name;
  bool isLocal = false;
  bool micMuted = true;
  bool cameraOn = false;
  bool canModerate = false;
  bool hasActiveMic = false;
  bool hasActiveCamera = false;
};

struct MeetingParticipantsState {
  QVector<MeetingParticipantRow> rows;
  bool host = false;
  QList<WaitingParticipant> waiting;
  std::optional<QString> admittingIdentity;
  std::optional<QString> moderatingIdentity;
};

struct MeetingParticipantsActions {
  std::function<void(const WaitingParticipant&)> admit;
  std::function<void(const RoomParticipant&, HostParticipantAction)> moderate;
};

class MeetingParticipantsSheet : public SheetFrame {
  Q_OBJECT
 public:
  explicit MeetingParticipantsSheet(MeetingParticipantsActions actions, QWidget* parent = nullptr);

  void setState(const MeetingParticipantsState& state);
  QString titleText() const;
  bool showsWaitingSection() const;
  // The row of a participant (by sid) and its parts, for the screens' tests.
  QWidget* row(const QString& sid) const;
  QAbstractButton* menuButton(const QString& sid) const;
  bool showsModerationSpinner(const QString& sid) const;
  QAbstractButton* admitButton(const QString& identity) const;
  bool showsAdmitSpinner(const QString& identity) const;
  void openHostMenu(const QString& sid);
  QList<QAbstractButton*> hostMenuRows() const;
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return false; }

 private:
  void render();

  MeetingParticipantsActions actions_;
  MeetingParticipantsState state_;
  QLabel* title_;
  QWidget* waitingBox_;
  QLabel* waitingTitle_;
  QVBoxLayout* waitingList_;
  QVBoxLayout* list_;
  OverlayHandle menu_;
};

class MeetingInviteSheet : public SheetFrame {
  Q_OBJECT
 public:
  using Copy = std::function<QCoro::Task<>()>;
  MeetingInviteSheet(QString url, Copy copy, std::function<void()> close, QWidget* parent = nullptr);

  QString shownLink() const;
  QPushButton* copyButton() const { return copy_; }
  QCoro::Task<> copyThenClose();

 private:
  QString url_;
  Copy copyAction_;
  std::function<void()> close_;
  QLabel* link_;
  QPushButton* copy_;
};

}  // namespace tolvane

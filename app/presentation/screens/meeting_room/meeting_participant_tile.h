#pragma once

// One participant on the meeting stage: a rounded navy panel with the participant's video, or, without a
// video track to show, a round avatar with the first letter of the name; along the bottom the name (the
// user's own with " (You)") and a microphone-off mark while muted. Names are drawn as plain text.

#include "services/meetings/room_model.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace tolvane {

// Where a participant's video is drawn: one view per participant and track, so a tile keeps its view while
// it shows the same track and gets a new one when the track changes. Frames are not drawn yet; until
// they are the view is transparent and the tile's avatar shows through.
class MeetingVideoView : public QWidget {
  Q_OBJECT
 public:
  MeetingVideoView(QString key, bool mirrored, QWidget* parent = nullptr);
  QString key() const { return key_; }
  bool isMirrored() const { return mirrored_; }

 private:
  QString key_;
  bool mirrored_;
};

class MeetingParticipantTile : public QWidget {
  Q_OBJECT
 public:
  explicit MeetingParticipantTile(QWidget* parent = nullptr);

  void setParticipant(const RoomParticipant& participant, const QString& name, bool isLocal, bool compact);

  QString sid() const { return participant_.sid; }
  bool isCompact() const { return compact_; }
  // What the tile shows, for the screens' tests.
  QString shownName() const;
  bool showsMutedMark() const { return muted_; }
  // No video track to show: the avatar stands for the participant.
  bool showsAvatar() const { return !video_; }
  QString avatarText() const;
  MeetingVideoView* videoView() const { return video_; }

 Q_SIGNALS:
  void tapped();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  RoomParticipant participant_;
  QString name_;
  bool isLocal_ = false;
  bool compact_ = false;
  bool muted_ = false;
  QPointer<MeetingVideoView> video_;
};

}  // namespace tolvane

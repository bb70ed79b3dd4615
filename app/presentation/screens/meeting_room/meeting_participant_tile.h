#pragma once

// One participant on the meeting stage: a rounded navy panel with the participant's video, or, without a
// video track to show, a round avatar with the first letter of the name; along the bottom the name (the
// user's own with " (You)") and a microphone-off mark while muted. Names are drawn as plain text.

#include "platform/rtc/media_stream.h"
#include "services/meetings/room_participants.h"

#include <QImage>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace tolvane {

namespace rtc {
class LocalVideoPreview;
class RemoteVideoRenderer;
}  // namespace rtc

// The media of a video publication by its track sid (the room's), or null while it has none.
using MeetingVideoLookup = std::function<rtc::TrackPtr(const QString& trackSid)>;

// Where a participant's video is drawn: one view per participant and track, so a tile keeps its view while
// it shows the same track and gets a new one when the track changes. It fills the tile, cropped rather than
// letterboxed; until the first picture arrives it is transparent and the tile's avatar shows through. Its
// pictures come scaled to its size and in RGB from the track's pipeline, so painting one is a copy.
class MeetingVideoView : public QWidget {
  Q_OBJECT
 public:
  MeetingVideoView(QString key, bool mirrored, QWidget* parent = nullptr);
  ~MeetingVideoView() override;
  QString key() const { return key_; }
  bool isMirrored() const { return mirrored_; }

  // Shows a track: another participant's through a renderer of its decoded pictures, our own through a
  // preview of its source (mirrored when the view is). The same track again changes nothing.
  void setTrack(const rtc::TrackPtr& track);
  const rtc::TrackPtr& track() const { return track_; }
  // Pictures that have arrived, and the newest one as drawn (for the screens' tests).
  int framesReceived() const { return frames_; }
  QImage currentImage() const;
  // Where the pictures arrive (a bench feeds it directly).
  QVideoSink* videoSink() { return &sink_; }
  // The size in pixels its pictures are asked for: the view's own, which they cover.
  QSize shownSize() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QString key_;
  bool mirrored_;
  rtc::TrackPtr track_;
  QVideoSink sink_;
  QVideoFrame frame_;
  mutable QImage image_;  // frame_ converted, once it is drawn
  int frames_ = 0;
  std::unique_ptr<rtc::RemoteVideoRenderer> renderer_;
  std::unique_ptr<rtc::LocalVideoPreview> preview_;
};

class MeetingParticipantTile : public QWidget {
  Q_OBJECT
 public:
  explicit MeetingParticipantTile(QWidget* parent = nullptr);

  // `video` finds the media of a publication; without it every announced video track counts as there and
  // nothing is drawn in its view.
  void setParticipant(const RoomParticipant& participant, const QString& name, bool isLocal, bool compact,
                      const MeetingVideoLookup& video = {});

  QString sid() const { return participant_.sid; }
  bool isCompact() const { return compact_; }
  // What the tile shows, for the screens' tests.
  QString shownName() const;
  bool showsMutedMark() const { return muted_; }
  // No video track to show: the avatar stands for the participant.
  bool showsAvatar() const { return !video_; }
  QString avatarText() const;
  MeetingVideoView* videoView() const { return video_; }
  // The name line and the muted mark, drawn above the video by the tile's caption layer.
  void paintCaption(QPainter& p) const;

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
  QWidget* caption_ = nullptr;
};

}  // namespace tolvane

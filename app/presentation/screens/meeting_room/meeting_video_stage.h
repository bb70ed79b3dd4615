#pragma once

// The body of the meeting room: every participant as a tile, in the tiled, spotlight or sidebar
// arrangement. Tiles are kept by participant sid, so a tile (and its video view) lives on through every
// rebuild for as long as the participant is in the room. A tap on a tile of a strip asks to pin it.

#include "presentation/screens/meeting_room/meeting_participant_tile.h"
#include "presentation/screens/meeting_room/meeting_stage_layout.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;

namespace tolvane {

class MeetingParticipantTile;

struct MeetingStageTile {
  RoomParticipant participant;
  QString name;
  bool isLocal = false;
};

struct MeetingStageContent {
  // Leaving, ended or not connected: an empty black area.
  bool blank = true;
  QVector<MeetingStageTile> tiles;
  MeetingLayoutMode chosenMode = MeetingLayoutMode::Auto;
  // The participant shown large in the spotlight and sidebar arrangements; the first when empty or gone.
  QString mainSid;
  // The room's media of each video publication; without it tiles show no pictures.
  MeetingVideoLookup video;
};

class MeetingVideoStage : public QWidget {
  Q_OBJECT
 public:
  explicit MeetingVideoStage(QWidget* parent = nullptr);

  void setContent(MeetingStageContent content);

  // What is drawn now, for the screens' tests.
  MeetingLayoutMode shownMode() const { return mode_; }
  bool showsWaitingText() const;
  MeetingParticipantTile* tile(const QString& sid) const;
  QList<MeetingParticipantTile*> tiles() const;
  QString mainSid() const { return shownMainSid_; }
  QScrollArea* strip() const { return strip_; }

 Q_SIGNALS:
  void pinRequested(const QString& sid);

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void arrange();

  MeetingStageContent content_;
  MeetingLayoutMode mode_ = MeetingLayoutMode::Tiled;
  QString shownMainSid_;
  QHash<QString, QPointer<MeetingParticipantTile>> tiles_;
  QLabel* waiting_;
  QScrollArea* strip_;
  QWidget* stripBody_;
};

}  // namespace tolvane

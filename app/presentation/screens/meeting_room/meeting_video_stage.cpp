/*
 * Keeps one tile widget per participant sid and lays the tiles out on the stage. setContent stores
 * the content, deletes the tiles no longer needed, creates the missing ones and calls arrange,
 * which a resize runs again on the stored content. arrange settles the mode, takes the rectangles
 * from stage_layout and moves tiles between the stage and the scrolling strip. A tap on a strip
 * tile only emits pinRequested; the main tile changes when new content names another mainSid.
 */
#include "presentation/screens/meeting_room/meeting_video_stage.h"

#include "core/locales/translate.h"
#include "presentation/screens/meeting_room/meeting_participant_tile.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/palette.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>

namespace tolvane {

MeetingVideoStage::MeetingVideoStage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MeetingVideoStage"));
  waiting_ = new QLabel(translate(QStringLiteral("waitingForParticipants")), this);
  waiting_->setObjectName(QStringLiteral("MeetingStageWaiting"));
  waiting_->setAlignment(Qt::AlignCenter);
  waiting_->setFont(themeFont(15, 500));
  waiting_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
  waiting_->hide();
  strip_ = new QScrollArea(this);
  strip_->setObjectName(QStringLiteral("MeetingStageStrip"));
  strip_->setFrameShape(QFrame::NoFrame);
  // The body keeps the size arrange gives it, so it can be longer than the strip and scroll.
  strip_->setWidgetResizable(false);
  strip_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  // Created without a parent because setWidget hands it to the scroll area, which then owns it.
  stripBody_ = new QWidget;
  stripBody_->setObjectName(QStringLiteral("MeetingStageStripBody"));
  strip_->setWidget(stripBody_);
  strip_->hide();
}

void MeetingVideoStage::setContent(MeetingStageContent content) {
  content_ = std::move(content);
  // Blank content leaves this set empty, so the loop below deletes every tile.
  QSet<QString> present;
  if (!content_.blank)
    for (const MeetingStageTile& t : content_.tiles) present.insert(t.participant.sid);
  for (auto it = tiles_.begin(); it != tiles_.end();) {
    // An entry whose pointer is null goes as well, which lets the second loop create that tile
    // anew; deleting null does nothing.
    if (!present.contains(it.key()) || !it.value()) {
      delete it.value();
      it = tiles_.erase(it);
    } else {
      ++it;
    }
  }
  if (!content_.blank) {
    for (const MeetingStageTile& t : content_.tiles) {
      // A participant who stays keeps the same widget, and a sid listed twice gets only one.
      if (tiles_.value(t.participant.sid)) continue;
      auto* tile = new MeetingParticipantTile(this);
      // Copied because t refers into content_, which the next setContent replaces while the
      // connection lives on.
      const QString sid = t.participant.sid;
      // Whether the tile is compact is asked at the time of the tap, since the same widget moves
      // between the main place and the strip.
      connect(tile, &MeetingParticipantTile::tapped, this, [this, sid, tile] {
        // Only the tiles of a strip pin.
        if (tile->isCompact()) Q_EMIT pinRequested(sid);
      });
      tiles_.insert(sid, tile);
    }
  }
  arrange();
}

// Asks for the label's own hidden flag, so the answer is right even while the stage itself is not
// on screen.
bool MeetingVideoStage::showsWaitingText() const { return !waiting_->isHidden(); }

MeetingParticipantTile* MeetingVideoStage::tile(const QString& sid) const { return tiles_.value(sid); }

// Follows the content's order rather than that of the tile map.
QList<MeetingParticipantTile*> MeetingVideoStage::tiles() const {
  QList<MeetingParticipantTile*> shown;
  for (const MeetingStageTile& t : content_.tiles)
    if (MeetingParticipantTile* tile = tiles_.value(t.participant.sid)) shown << tile;
  return shown;
}

void MeetingVideoStage::resizeEvent(QResizeEvent*) { arrange(); }

void MeetingVideoStage::arrange() {
  // Blank content shows nothing at all; the text is for content that is not blank but has no
  // tiles.
  waiting_->setVisible(!content_.blank && content_.tiles.isEmpty());
  waiting_->setGeometry(rect());
  // Cleared on each pass, so it stays empty for an empty stage and for the tiled arrangement,
  // which has no main tile.
  shownMainSid_.clear();
  if (content_.blank || content_.tiles.isEmpty()) {
    strip_->hide();
    return;
  }
  QVector<RoomParticipant> participants;
  for (const MeetingStageTile& t : content_.tiles) participants << t.participant;
  // With a lookup, a track counts as present only if the lookup finds its video, so a share that
  // has none yet does not bring up Spotlight. Without one, every announced track counts.
  if (content_.video) {
    const MeetingVideoLookup video = content_.video;
    mode_ = stage_layout::effectiveMode(
        content_.chosenMode, participants,
        [video](const RoomParticipant&, const TrackPublication& t) { return video(t.sid) != nullptr; });
  } else {
    mode_ = stage_layout::effectiveMode(content_.chosenMode, participants);
  }
  // The parent is set before the geometry, which is relative to it. Qt hides a widget when its
  // parent changes, so the show at the end is needed.
  auto place = [this](const MeetingStageTile& t, QWidget* parent, const QRect& where, bool compact) {
    MeetingParticipantTile* tile = tiles_.value(t.participant.sid);
    if (!tile) return;
    if (tile->parentWidget() != parent) tile->setParent(parent);
    tile->setParticipant(t.participant, t.name, t.isLocal, compact, content_.video);
    tile->setGeometry(where);
    tile->show();
  };

  if (mode_ == MeetingLayoutMode::Tiled) {
    // Tiles still in the strip are not lost with it: place moves them back onto the stage.
    strip_->hide();
    const QVector<QRect> rects = stage_layout::tiledRects(static_cast<int>(content_.tiles.size()), size());
    for (int i = 0; i < content_.tiles.size(); ++i) place(content_.tiles[i], this, rects[i], false);
    return;
  }

  // The first tile is the fallback when mainSid is empty or matches no tile. The pointers here and
  // in rest point into content_, which must not change until the tiles are placed.
  const MeetingStageTile* main = &content_.tiles.first();
  for (const MeetingStageTile& t : content_.tiles)
    if (!content_.mainSid.isEmpty() && t.participant.sid == content_.mainSid) main = &t;
  shownMainSid_ = main->participant.sid;
  QVector<const MeetingStageTile*> rest;
  for (const MeetingStageTile& t : content_.tiles)
    if (t.participant.sid != shownMainSid_) rest << &t;
  const bool sidebar = mode_ == MeetingLayoutMode::Sidebar;
  const stage_layout::MainAndStrip rects = sidebar ? stage_layout::sidebarRects(size(), !rest.isEmpty())
                                                   : stage_layout::spotlightRects(size(), !rest.isEmpty());
  place(*main, this, rects.main, false);
  if (rest.isEmpty()) {
    strip_->hide();
    return;
  }
  strip_->setGeometry(rects.strip);
  // The strip scrolls only along its length: vertically in the sidebar, horizontally under the
  // spotlight.
  strip_->setHorizontalScrollBarPolicy(sidebar ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  strip_->setVerticalScrollBarPolicy(sidebar ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  const int count = static_cast<int>(rest.size());
  if (sidebar) {
    const int across = rects.strip.width();
    // Gaps lie only between tiles: 3 tiles need 3 * 140 + 2 * 10 = 440 in height.
    stripBody_->setFixedSize(across, count * stage_layout::kSidebarStripTileHeight + (count - 1) * stage_layout::kGap);
    for (int i = 0; i < count; ++i)
      place(*rest[i], stripBody_,
            QRect(0, i * (stage_layout::kSidebarStripTileHeight + stage_layout::kGap), across,
                  stage_layout::kSidebarStripTileHeight),
            true);
  } else {
    const int across = rects.strip.height();
    // The same sum along the width: 4 tiles need 4 * 140 + 3 * 10 = 590.
    stripBody_->setFixedSize(count * stage_layout::kSpotlightStripTileWidth + (count - 1) * stage_layout::kGap, across);
    for (int i = 0; i < count; ++i)
      place(*rest[i], stripBody_,
            QRect(i * (stage_layout::kSpotlightStripTileWidth + stage_layout::kGap), 0,
                  stage_layout::kSpotlightStripTileWidth, across),
            true);
  }
  strip_->show();
  // Tiles created or moved onto the stage after the strip stack above it, so it is brought back to
  // the front.
  strip_->raise();
}

}  // namespace tolvane

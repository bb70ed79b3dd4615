#include "presentation/screens/meeting_room/meeting_participant_tile.h"

#include "presentation/screens/meeting_room/meeting_room_icons.h"
#include "presentation/screens/meeting_room/meeting_room_palette.h"
#include "presentation/screens/meeting_room/meeting_stage_layout.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"

#include "platform/rtc/local_video_preview.h"
#include "platform/rtc/video_picture.h"
#include "platform/rtc/video_renderer.h"
#include "services/media/media_signal.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tolvane {
namespace {

constexpr int kRadius = 14;

// Above the video view, so the name and the muted mark read on video too; clicks go through to the tile.
class TileCaption : public QWidget {
 public:
  explicit TileCaption(MeetingParticipantTile* tile) : QWidget(tile), tile_(tile) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    tile_->paintCaption(p);
  }

 private:
  MeetingParticipantTile* tile_;
};

}  // namespace

MeetingVideoView::MeetingVideoView(QString key, bool mirrored, QWidget* parent)
    : QWidget(parent), key_(std::move(key)), mirrored_(mirrored) {
  setObjectName(QStringLiteral("MeetingVideoView"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  connectVideoFrames(&sink_, this, [this](const QVideoFrame& frame) {
    if (!frame.isValid()) return;
    // Kept as it came: converted when first drawn, so pictures nobody sees cost nothing more, and repaints
    // of the same picture nothing again.
    frame_ = frame;
    image_ = QImage();
    ++frames_;
    update();
  });
}

MeetingVideoView::~MeetingVideoView() {
  // The renderer and the preview let go of the sink before it goes.
  renderer_.reset();
  preview_.reset();
}

void MeetingVideoView::setTrack(const rtc::TrackPtr& track) {
  if (track == track_) return;
  renderer_.reset();
  preview_.reset();
  track_ = track;
  if (!track) return;
  if (track->isRemote()) {
    renderer_ = std::make_unique<rtc::RemoteVideoRenderer>();
    renderer_->setVideoSink(&sink_);
    renderer_->setShownSize(shownSize());
    renderer_->setTrack(track);
  } else {
    // Our own picture comes from a preview of its source, flipped there when mirrored.
    preview_ = std::make_unique<rtc::LocalVideoPreview>();
    preview_->setShownSize(shownSize());
    preview_->start(track, &sink_, mirrored_);
  }
}

QSize MeetingVideoView::shownSize() const {
  const qreal ratio = devicePixelRatioF();
  return {int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))};
}

void MeetingVideoView::resizeEvent(QResizeEvent*) {
  // The pictures are scaled to the view's pixels before they arrive; a view that grows is sharp again once
  // pictures of its new size come.
  if (renderer_) renderer_->setShownSize(shownSize());
  if (preview_) preview_->setShownSize(shownSize());
}

QImage MeetingVideoView::currentImage() const {
  if (image_.isNull() && frame_.isValid()) image_ = rtc::frameImage(frame_);
  return image_;
}

void MeetingVideoView::paintEvent(QPaintEvent*) {
  const QImage image = currentImage();
  if (image.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setRenderHint(QPainter::Antialiasing);
  // The tile's rounded corners hold for the picture too.
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
  p.setClipPath(shape);
  // Fill the view and crop what overflows, keeping the picture's shape.
  const qreal ratio = devicePixelRatioF();
  const QSizeF scaled = QSizeF(image.size()).scaled(QSizeF(size()) * ratio, Qt::KeepAspectRatioByExpanding);
  if (std::abs(scaled.width() - image.width()) < 1.0 && std::abs(scaled.height() - image.height()) < 1.0) {
    // Made to the view's size in the pipeline: drawn pixel for pixel, centred, with no scaling at all.
    const QPoint corner(int(std::lround((width() * ratio - image.width()) / 2.0)),
                        int(std::lround((height() * ratio - image.height()) / 2.0)));
    p.scale(1.0 / ratio, 1.0 / ratio);
    p.drawImage(corner, image);
    return;
  }
  const QSizeF target = scaled / ratio;
  p.drawImage(QRectF((width() - target.width()) / 2.0, (height() - target.height()) / 2.0, target.width(),
                     target.height()),
              image);
}

MeetingParticipantTile::MeetingParticipantTile(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MeetingParticipantTile"));
  setCursor(Qt::ArrowCursor);
  caption_ = new TileCaption(this);
  caption_->setGeometry(rect());
}

void MeetingParticipantTile::setParticipant(const RoomParticipant& participant, const QString& name, bool isLocal,
                                            bool compact, const MeetingVideoLookup& video) {
  participant_ = participant;
  name_ = name;
  isLocal_ = isLocal;
  compact_ = compact;
  muted_ = stage_layout::isMuted(participant);
  setCursor(compact ? Qt::PointingHandCursor : Qt::ArrowCursor);
  const auto track = video ? stage_layout::preferredVideo(participant,
                                                          [&video](const RoomParticipant&, const TrackPublication& t) {
                                                            return video(t.sid) != nullptr;
                                                          })
                          : stage_layout::preferredVideo(participant);
  const QString key = track ? stage_layout::videoViewKey(participant.sid, track->sid) : QString();
  if (video_ && video_->key() != key) {
    delete video_;
    video_ = nullptr;
  }
  if (track && !video_) {
    video_ = new MeetingVideoView(key, stage_layout::mirrorVideo(isLocal, *track), this);
    video_->setGeometry(rect());
    video_->show();
    caption_->raise();
  }
  if (video_ && video) video_->setTrack(video(track->sid));
  update();
  caption_->update();
}

QString MeetingParticipantTile::shownName() const { return stage_layout::tileName(name_, isLocal_); }

QString MeetingParticipantTile::avatarText() const { return stage_layout::avatarLetter(name_); }

void MeetingParticipantTile::resizeEvent(QResizeEvent*) {
  if (video_) video_->setGeometry(rect());
  caption_->setGeometry(rect());
}

void MeetingParticipantTile::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT tapped();
}

void MeetingParticipantTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
  p.setClipPath(shape);
  p.fillPath(shape, meeting_palette::fillNavy());

  // Drawn under the video view too: the view covers it once it draws frames.
  {
    const int diameter = compact_ ? std::min(40, std::max(16, height() / 3)) : std::min(96, std::max(24, height() / 3));
    const QRectF circle(width() / 2.0 - diameter / 2.0, height() / 2.0 - diameter / 2.0 - (compact_ ? 6 : 10),
                        diameter, diameter);
    p.setPen(Qt::NoPen);
    p.setBrush(palette::raisedSurface().lighter(130));
    p.drawEllipse(circle);
    p.setPen(palette::white());
    p.setFont(themeFont(std::max(10, diameter * 2 / 5), 700));
    p.drawText(circle, Qt::AlignCenter, avatarText());
  }
}

void MeetingParticipantTile::paintCaption(QPainter& p) const {
  const int inset = compact_ ? 8 : 12;
  const int lineHeight = compact_ ? 18 : 22;
  const QFont nameFont = themeFont(compact_ ? 11 : 13, 600);
  const int iconSize = compact_ ? 14 : 16;
  const int iconRoom = muted_ ? iconSize + 6 : 0;
  const QRect line(inset, height() - inset - lineHeight, std::max(0, width() - 2 * inset), lineHeight);
  const QFontMetrics metrics(nameFont);
  const QString text = metrics.elidedText(shownName(), Qt::ElideRight, std::max(0, line.width() - iconRoom));
  const int textWidth = metrics.horizontalAdvance(text);
  p.setFont(nameFont);
  // A soft shadow so the name reads on any video.
  p.setPen(QColor(0, 0, 0, 170));
  p.drawText(line.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter, text);
  p.setPen(palette::white());
  p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, text);
  if (muted_) {
    const QPixmap icon = icons::pixmap(meeting_icons::micOff, iconSize, meeting_palette::accentRed(), devicePixelRatioF());
    p.drawPixmap(QPoint(line.left() + textWidth + 6, line.center().y() - iconSize / 2), icon);
  }
}

}  // namespace tolvane

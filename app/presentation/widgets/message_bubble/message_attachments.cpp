/*
 * Builds the tile for one attachment and decides whether it is a picture, a video or a file row.
 * `from` reads the JSON entry, and the constructor picks the kind and loads the picture, from disk
 * at once or through `loadRemote`. A picture that cannot be loaded is turned into a file row by
 * `showFileRow`, which also changes what a click does, since `mouseReleaseEvent` goes by `kind_`.
 */
#include "presentation/widgets/message_bubble/message_attachments.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>

#include "core/utils/launcher_util.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/image_widget.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/message_bubble/image_preview.h"
#include "presentation/widgets/video_preview/video_preview.h"
#include "services/messaging/media/media_fetcher.h"
#include "services/messaging/media/mms_media_utils.h"

namespace tolvane {

namespace {

constexpr int kBoxWidth = 240;
constexpr int kBoxHeight = 160;
constexpr int kSpinnerSize = 18;
constexpr char32_t kFileIcon = 0xE24D;
constexpr char32_t kPlayIcon = 0xE037;

// The query is cut off first, so "a.SVG?x=1" still counts as SVG.
bool isSvgIgnoringQuery(const QString& source) {
  return source.section(u'?', 0, 0).toLower().endsWith(QLatin1String(".svg"));
}

}  // namespace

AttachmentView AttachmentView::from(const Json& map) {
  AttachmentView v;
  v.url = MmsMediaUtils::resolveUrl(MmsMediaUtils::textOf(map, {"url"}));
  v.path = MmsMediaUtils::textOf(map, {"path"});
  v.name = MmsMediaUtils::textOf(map, {"name"});
  v.contentType = MmsMediaUtils::textOf(map, {"contentType", "type"});
  v.image = MmsMediaUtils::isImage(v.contentType, v.name, v.url);
  // The video test falls back to the local path when there is no address, whereas the image test
  // above sees only type, name and address.
  v.video = MmsMediaUtils::isVideo(v.contentType, v.name, v.url.isEmpty() ? v.path : v.url);
  return v;
}

AttachmentTile::AttachmentTile(AttachmentView view, bool isMine, QWidget* parent)
    : QFrame(parent), view_(std::move(view)), isMine_(isMine) {
  setObjectName(QStringLiteral("attachmentTile"));
  const QString source = view_.source();
  // Without a source there is nothing to open, so the entry becomes a file row whatever its type
  // says. An entry marked both image and video counts as an image.
  kind_ = source.isEmpty() ? Kind::File : view_.image ? Kind::Image : view_.video ? Kind::Video : Kind::File;
  if (kind_ == Kind::File) {
    showFileRow();
    return;
  }
  setFixedSize(kBoxWidth, kBoxHeight);
  setStyleSheet(QStringLiteral("#attachmentTile { background: rgba(0,0,0,26); border-radius: 10px; }"));
  setCursor(Qt::PointingHandCursor);
  picture_ = new ImageWidget(QString(), kBoxWidth, kBoxHeight, ImageFit::Contain, this);
  if (kind_ == Kind::Video) {
    auto* play = new QLabel(this);
    play->setPixmap(icons::pixmap(kPlayIcon, 22, Qt::white));
    play->setAlignment(Qt::AlignCenter);
    play->setStyleSheet(QStringLiteral("background: rgba(0,0,0,89); border-radius: 17px;"));
    // Centres the mark in the box: 240 / 2 - 17 = 103 and 160 / 2 - 17 = 63. The radius of 17
    // makes the 35 pixel square look round.
    play->setGeometry(kBoxWidth / 2 - 17, kBoxHeight / 2 - 17, 35, 35);
    if (view_.url.isEmpty()) return;  // a local video shows no still
  }
  if (!view_.url.isEmpty()) {
    loadRemote();
  } else {
    const QString path = MmsMediaUtils::localFilePath(view_.path);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly) ||
        !picture_->setData(file.readAll(), isSvgIgnoringQuery(path))) {
      // A missing, unreadable or undecodable local picture ends as a file row. It has no address,
      // so a click on it does nothing.
      kind_ = Kind::File;
      showFileRow();
    }
  }
}

QCoro::Task<> AttachmentTile::loadRemote() {
  // The tile can be destroyed while the download runs; after the await no member may be touched
  // before this pointer is checked.
  QPointer<AttachmentTile> self(this);
  spinner_ = new Loader(kSpinnerSize, palette::accent(), this);
  spinner_->setGeometry((kBoxWidth - kSpinnerSize) / 2, (kBoxHeight - kSpinnerSize) / 2, kSpinnerSize, kSpinnerSize);
  spinner_->show();
  const auto bytes = co_await MediaFetcher::instance().fetch(view_.url);
  if (!self) co_return;
  // Clears the member as it deletes the spinner, so `isLoading` turns false whether or not the
  // download succeeded.
  delete std::exchange(spinner_, nullptr);
  if (bytes && picture_->setData(*bytes, isSvgIgnoringQuery(view_.url))) co_return;
  // A video without a still remains a video tile: the play mark stays and a click still opens the
  // player.
  if (kind_ == Kind::Image) {
    kind_ = Kind::File;
    showFileRow();
  }
}

// Runs at most once per tile, because its three callers exclude one another; this matters as a
// widget accepts only one layout. `picture_` is null when the tile was a file from the start.
void AttachmentTile::showFileRow() {
  if (picture_) picture_->hide();
  // Undoes the fixed 240 by 160 size, which is stored as both minimum and maximum, so the row can
  // take its own height.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  setStyleSheet(QStringLiteral("#attachmentTile { background: rgba(0,0,0,%1); border-radius: 10px; }")
                    .arg(isMine_ ? 15 : 31));
  setCursor(view_.url.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 8, 10, 8);
  auto* icon = new QLabel(this);
  const QColor color = isMine_ ? palette::argb(0xFF6C7278) : QColor(Qt::white);
  icon->setPixmap(icons::pixmap(kFileIcon, 18, color));
  auto* name = new QLabel(view_.name.isEmpty() ? QStringLiteral("File") : view_.name, this);
  name->setObjectName(QStringLiteral("attachmentName"));
  QFont f = name->font();
  f.setPixelSize(13);
  name->setFont(f);
  name->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
  // Names wider than 200 pixels are shortened with an ellipsis, measured in the font just set.
  name->setText(QFontMetrics(f).elidedText(name->text(), Qt::ElideRight, 200));
  row->addWidget(icon);
  row->addWidget(name, 1);
}

void AttachmentTile::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !rect().contains(event->pos())) return;
  if (kind_ == Kind::Image) {
    Q_EMIT imageOpened(view_.source(), view_.name);
    ImagePreview::open(view_.source(), view_.name);
    return;
  }
  if (kind_ == Kind::Video) {
    VideoPreview::open(view_.source(), view_.name);
    return;
  }
  // File rows open only http and https addresses; one with just a local path is ignored.
  const QUrl url(view_.url);
  if (!view_.url.isEmpty() && url.isValid() &&
      (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
    LauncherUtil::link(url.toString());
}

}  // namespace tolvane

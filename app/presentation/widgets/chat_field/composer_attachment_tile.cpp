/*
 * Paints and lays out the strip of pending attachments: a fixed-width tile for each attachment and
 * a tile for adding more. The constructor of the attachment tile settles everything once, either a
 * cropped thumbnail or an icon, and paintEvent then only draws whichever of the two exists. The
 * name and the remove badge are child widgets, while the thumbnail is painted directly into the
 * space the layout margins leave free. Both tiles share one panel painter and only report clicks
 * through signals; neither changes the attachment list itself. The sending state is passed in at
 * construction and not stored.
 */
#include "presentation/widgets/chat_field/composer_attachment_tile.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "core/locales/translate.h"
#include "presentation/theme/icons.h"
#include "presentation/widgets/elided_label.h"

namespace tolvane {

namespace {

constexpr char32_t kImageIcon = 0xE3F4;
constexpr char32_t kVideoIcon = 0xE04B;
constexpr char32_t kDocumentIcon = 0xE24D;
constexpr int kPad = 10;
const QColor kFill(255, 255, 255, 14);
const QColor kBorder(255, 255, 255, 36);
const QColor kIconColour(0x7A, 0x81, 0x94);

// The picture scaled to cover a square thumbnail, read at the size it is drawn so that a large photo costs
// no more than its thumbnail.
QPixmap coverThumbnail(const QString& path, int side, qreal dpr) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  const int px = qRound(side * dpr);
  // size() and the scaled size refer to the stored picture, before auto-transform turns it; as the
  // target covers a square, it still does after a quarter turn. Formats that can't scale while
  // reading are decoded in full and shrunk below.
  if (full.isValid() && !full.isEmpty() && reader.supportsOption(QImageIOHandler::ScaledSize))
    reader.setScaledSize(full.scaled(px, px, Qt::KeepAspectRatioByExpanding));
  QImage image = reader.read();
  // An unreadable file gives a null pixmap, which the tile takes as the signal to use an icon.
  if (image.isNull()) return {};
  // With side 56 and a ratio of 2, px is 112: a 4000x3000 photo becomes 149x112, and the crop then
  // starts at x = 18 to keep the middle.
  image = image.scaled(px, px, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  image = image.copy((image.width() - px) / 2, (image.height() - px) / 2, px, px);
  QPixmap out = QPixmap::fromImage(image);
  out.setDevicePixelRatio(dpr);
  return out;
}

void paintPanel(QPainter& p, const QRectF& r, qreal radius) {
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset below keeps the 1-pixel stroke, which is centred on its path, inside the
  // widget.
  p.setPen(QPen(kBorder, 1));
  p.setBrush(kFill);
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

}  // namespace

ComposerAttachmentTile::ComposerAttachmentTile(const ChatAttachmentModel& attachment, bool sending, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ComposerAttachmentTile"));
  setFixedWidth(kWidth);
  if (attachment.isImage()) picture_ = coverThumbnail(attachment.path, kThumb, devicePixelRatioF());
  // Also reached by an image that could not be read; it keeps the image icon.
  if (picture_.isNull()) {
    const char32_t icon = attachment.isImage() ? kImageIcon : attachment.isVideo() ? kVideoIcon : kDocumentIcon;
    icon_ = icons::pixmap(icon, 26, kIconColour);
  }
  auto* row = new QHBoxLayout(this);
  // The left margin is 10 + 56 + 8 = 74 for the painted thumbnail; the right 26 clears the badge,
  // which takes 20 plus its 4 offset.
  row->setContentsMargins(kPad + kThumb + 8, kPad, 26, kPad);
  auto* name = new ElidedLabel(attachment.name, 2, this);
  name->setObjectName(QStringLiteral("AttachmentTileName"));
  name->setColor(QColor(0xE6, 0xE9, 0xEF));
  row->addWidget(name, 1, Qt::AlignVCenter);

  remove_ = new QToolButton(this);
  remove_->setObjectName(QStringLiteral("AttachmentTileRemove"));
  remove_->setIcon(icons::icon(icons::close, Qt::white));
  remove_->setIconSize(QSize(12, 12));
  remove_->setFixedSize(20, 20);
  remove_->setToolTip(translate(QStringLiteral("Remove")));
  remove_->setCursor(Qt::PointingHandCursor);
  remove_->setStyleSheet(QStringLiteral(
      "QToolButton { background: rgba(0, 0, 0, 150); border: none; border-radius: 6px; }"
      "QToolButton:hover { background: rgba(0, 0, 0, 200); }"));
  remove_->setEnabled(!sending);
  connect(remove_, &QToolButton::clicked, this, &ComposerAttachmentTile::removeRequested);
}

void ComposerAttachmentTile::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The badge is in no layout, so it is placed by hand on each resize and raised above the name.
  remove_->move(width() - remove_->width() - 4, 4);
  remove_->raise();
}

void ComposerAttachmentTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintPanel(p, rect(), 12);
  const QRectF thumb(kPad, (height() - kThumb) / 2.0, kThumb, kThumb);
  QPainterPath clip;
  clip.addRoundedRect(thumb, 10, 10);
  p.save();
  p.setClipPath(clip);
  p.fillRect(thumb, QColor(0, 0, 0, 60));
  if (!picture_.isNull()) {
    p.drawPixmap(thumb.topLeft(), picture_);
  } else {
    // The size in device-independent units keeps the icon centred whatever its pixel ratio.
    const QSizeF size = icon_.deviceIndependentSize();
    p.drawPixmap(QPointF(thumb.center().x() - size.width() / 2, thumb.center().y() - size.height() / 2), icon_);
  }
  p.restore();
}

ComposerAddMoreTile::ComposerAddMoreTile(bool sending, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ComposerAddMoreTile"));
  setFixedWidth(84);
  setEnabled(!sending);
  setCursor(Qt::PointingHandCursor);
  setToolTip(translate(QStringLiteral("Attach")));
}

void ComposerAddMoreTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintPanel(p, rect(), 12);
  const QPixmap add = icons::pixmap(icons::add, 24, isEnabled() ? kIconColour : kIconColour.darker(160));
  const QSizeF size = add.deviceIndependentSize();
  p.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), add);
}

void ComposerAddMoreTile::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the tile cancels the click. Qt sends no mouse events to a disabled widget,
  // so nothing is emitted while sending.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
}

}  // namespace tolvane

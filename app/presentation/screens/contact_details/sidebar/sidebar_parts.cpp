/*
 * Builds and paints the pieces of the contact sidebar and turns left-button releases on them into
 * callbacks or an opened web page. A card only reports a header click through its callback; its
 * owner answers with setExpanded, as the card does not flip itself. A thumbnail starts loading in
 * its constructor, and shows_ is the state that the load writes and the painting reads. A link row
 * needs no callback: it hands its own address to openWebAddress.
 */
#include "presentation/widgets/elided_label.h"
#include "presentation/screens/contact_details/sidebar/sidebar_parts.h"

#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "services/messaging/media/media_fetcher.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace tolvane::sidebar {
namespace {

constexpr char32_t kExpandMore = 0xE5CF;
constexpr char32_t kFile = 0xE24D;
constexpr char32_t kOpenInNew = 0xE89E;

QLabel* glyphLabel(char32_t code, int size, const QColor& color) {
  auto* label = new QLabel;
  label->setPixmap(icons::pixmap(code, size, color));
  label->setFixedSize(size, size);
  return label;
}

QColor secondaryText() { return palette::argb(0xFF7A8194); }

}  // namespace

// The text is trimmed and then parsed strictly, so malformed input is refused rather than
// repaired. True means the address was handed to the system, not that a page opened.
bool openWebAddress(const QString& text) {
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  // A bare domain name without a scheme parses as a path, so its host is empty and it is refused
  // here.
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
  QDesktopServices::openUrl(url);
  return true;
}

// Call setExpanded once after building: until then the body is not hidden, while the chevron shows
// the unturned picture that stands for collapsed.
SectionCard::SectionCard(char32_t icon, const QString& title, std::function<void()> onToggle, QWidget* parent)
    : QFrame(parent), onToggle_(std::move(onToggle)) {
  // The id selector keeps background and border on the card itself; a rule without it would also
  // reach the child widgets.
  setObjectName(QStringLiteral("sidebarCard"));
  setStyleSheet(QStringLiteral("#sidebarCard{background:#1B2D40;border:1px solid rgba(255,255,255,0.08);"
                               "border-radius:16px;}"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 10, 12, 12);
  column->setSpacing(8);
  header_ = new QWidget;
  header_->setCursor(Qt::PointingHandCursor);
  headerRow_ = new QHBoxLayout(header_);
  headerRow_->setContentsMargins(0, 0, 0, 0);
  headerRow_->setSpacing(8);
  auto* square = glyphLabel(icon, 18, palette::accent());
  // Widens the label that glyphLabel fixed at 18 pixels, which leaves (28 - 18) / 2 = 5 pixels of
  // tint on each side of the icon.
  square->setFixedSize(28, 28);
  square->setAlignment(Qt::AlignCenter);
  square->setStyleSheet(QStringLiteral("background:rgba(215,65,39,0.16);border-radius:8px;"));
  headerRow_->addWidget(square);
  auto* name = new QLabel(title);
  name->setObjectName(QStringLiteral("sectionTitle"));
  name->setStyleSheet(QStringLiteral("color:white;font-weight:700;"));
  // The stretch gives the title all spare width and so pushes badge, trailing buttons and chevron
  // to the right edge.
  headerRow_->addWidget(name, 1);
  badge_ = new QLabel;
  badge_->setObjectName(QStringLiteral("sectionBadge"));
  badge_->setStyleSheet(QStringLiteral("color:white;background:rgba(255,255,255,0.12);border-radius:8px;"
                                       "padding:1px 7px;font-size:11px;"));
  badge_->hide();
  headerRow_->addWidget(badge_);
  chevron_ = glyphLabel(kExpandMore, 20, secondaryText());
  headerRow_->addWidget(chevron_);
  column->addWidget(header_);
  bodyWidget_ = new QWidget;
  body_ = new QVBoxLayout(bodyWidget_);
  body_->setContentsMargins(0, 0, 0, 0);
  body_->setSpacing(6);
  column->addWidget(bodyWidget_);
}

void SectionCard::setBadge(int count) {
  badge_->setText(QString::number(count));
  badge_->setVisible(count != 0);
}

void SectionCard::setExpanded(bool expanded) {
  bodyWidget_->setVisible(expanded);
  // Starts from a fresh, unturned picture each time, so repeated calls with the same value do not
  // add up their rotations.
  QPixmap arrow = icons::pixmap(kExpandMore, 20, secondaryText());
  if (expanded) arrow = arrow.transformed(QTransform().rotate(180));
  chevron_->setPixmap(arrow);
}

// The chevron must stay the last item in the row. With icon, title, badge and chevron the count is
// 4, so the first button goes in at 3; a second one lands to the right of the first.
void SectionCard::addTrailing(QWidget* button) { headerRow_->insertWidget(headerRow_->count() - 1, button); }

// The header is a direct child, so its geometry and the event position share the card's
// coordinates. Releases over the body toggle nothing. The callback must not delete the card,
// because the base handler still runs on it afterwards.
void SectionCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && header_->geometry().contains(event->position().toPoint()) && onToggle_)
    onToggle_();
  QFrame::mouseReleaseEvent(event);
}

MediaThumb::MediaThumb(ContactMediaItem item, std::function<void()> onTap, QWidget* parent)
    : QFrame(parent), item_(std::move(item)), onTap_(std::move(onTap)) {
  setCursor(Qt::PointingHandCursor);
  setMinimumSize(48, 48);
  setToolTip(item_.name);
  load();
}

// Items that are not visual keep the initial "file". An image with only a local path is read at
// once, and a failed read also leaves "file". Whatever has a URL is fetched, even when a path
// exists too.
void MediaThumb::load() {
  if (!item_.isVisual()) return;
  if (item_.isImage() && !item_.path.isEmpty() && item_.url.isEmpty()) {
    if (picture_.load(item_.path)) shows_ = QStringLiteral("picture");
    return;
  }
  if (item_.url.isEmpty()) return;
  shows_ = QStringLiteral("loading");
  QPointer<MediaThumb> self(this);
  // The lambda captures nothing: its parameters are copied into the coroutine frame, while
  // captures would die with the lambda object at the end of this statement.
  [](QPointer<MediaThumb> thumb, QString url) -> QCoro::Task<> {
    const std::optional<QByteArray> bytes = co_await MediaFetcher::instance().fetch(url);
    // The thumbnail may have been deleted during the fetch, so nothing of it may be touched before
    // this check.
    if (!thumb) co_return;
    QPixmap picture;
    if (bytes && picture.loadFromData(*bytes)) {
      thumb->picture_ = picture;
      thumb->shows_ = QStringLiteral("picture");
    } else {
      thumb->shows_ = QStringLiteral("file");
    }
    thumb->update();
  }(self, item_.url);
}

void MediaThumb::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  QPainterPath clip;
  clip.addRoundedRect(box, 10, 10);
  // Set before any drawing, so the picture and the hover shade get the rounded corners too.
  p.setClipPath(clip);
  p.fillRect(box, palette::argb(0xFF233548));
  if (shows_ == QLatin1String("picture")) {
    // Scales to cover the cell and crops the rest evenly. A 200x100 picture in a 50x50 cell
    // becomes 100x50 and is drawn at x = (50 - 100) / 2 = -25, losing 25 pixels on either side.
    const QPixmap scaled = picture_.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    p.drawPixmap((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled);
  } else if (shows_ == QLatin1String("file")) {
    const QPixmap file = icons::pixmap(kFile, 26, secondaryText());
    p.drawPixmap((width() - file.width()) / 2, (height() - file.height()) / 2, file);
  }
  if (item_.isVideo()) {
    const QPixmap play = icons::pixmap(icons::playArrow, 28, Qt::white);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 110));
    p.drawEllipse(QPointF(width() / 2.0, height() / 2.0), 17, 17);
    p.drawPixmap((width() - play.width()) / 2, (height() - play.height()) / 2, play);
  }
  if (hovered_) p.fillRect(box, QColor(0, 0, 0, 40));
}

void MediaThumb::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void MediaThumb::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void MediaThumb::mouseReleaseEvent(QMouseEvent* event) {
  // Dragging out of the cell before releasing cancels the tap. The base handler is not called, so
  // the event stays accepted and does not travel on to a parent widget.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

LinkTile::LinkTile(ContactSharedLink link, QWidget* parent) : QFrame(parent), link_(std::move(link)) {
  setObjectName(QStringLiteral("linkTile"));
  setCursor(Qt::PointingHandCursor);
  setToolTip(link_.url);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 6, 6, 6);
  row->setSpacing(8);
  auto* square = glyphLabel(icons::link, 16, palette::info());
  square->setFixedSize(28, 28);
  square->setAlignment(Qt::AlignCenter);
  square->setStyleSheet(QStringLiteral("background:rgba(100,181,246,0.16);border-radius:8px;"));
  row->addWidget(square);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  // Titles and addresses are often longer than the sidebar is wide: cut with an ellipsis.
  auto* title = new ElidedLabel(link_.title, 1);
  title->setObjectName(QStringLiteral("linkTitle"));
  title->setStyleSheet(QStringLiteral("font-weight:700;font-size:13px;"));
  title->setColor(Qt::white);
  auto* address = new ElidedLabel(link_.url, 1);
  address->setObjectName(QStringLiteral("linkUrl"));
  address->setStyleSheet(QStringLiteral("font-size:11px;"));
  address->setColor(QColor(0x7A, 0x81, 0x94));
  for (ElidedLabel* label : {title, address}) {
    label->setMinimumWidth(0);
    // Ignored makes the layout disregard the text's preferred width, so a long title cannot widen
    // the row.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(label);
  }
  row->addLayout(texts, 1);
  openIcon_ = glyphLabel(kOpenInNew, 16, secondaryText());
  row->addWidget(openIcon_);
  // The resting style; leaveEvent has to set the same string to undo the hover background.
  setStyleSheet(QStringLiteral("#linkTile{border-radius:10px;}"));
}

void LinkTile::enterEvent(QEnterEvent*) {
  openIcon_->setPixmap(icons::pixmap(kOpenInNew, 16, Qt::white));
  setStyleSheet(QStringLiteral("#linkTile{border-radius:10px;background:rgba(255,255,255,0.06);}"));
}

void LinkTile::leaveEvent(QEvent*) {
  openIcon_->setPixmap(icons::pixmap(kOpenInNew, 16, secondaryText()));
  setStyleSheet(QStringLiteral("#linkTile{border-radius:10px;}"));
}

void LinkTile::mouseReleaseEvent(QMouseEvent* event) {
  // The result is dropped, so clicking a link that is not a web address does nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) openWebAddress(link_.url);
}

}  // namespace tolvane::sidebar

/*
 * Draws fax pages from RGBA buffers, at full size or as a thumbnail. The thumbnail never draws
 * what its own request returns: the request only fills the page cache and notes failure, and
 * render() then reads the cache, as it also does when the cache announces a page. From that one
 * place it picks the page, the spinner or the tappable placeholder, so a page that turns up after
 * a failure still replaces the placeholder.
 */
#include "presentation/screens/fax/fax_page_image.h"

#include "core/locales/translate.h"
#include "presentation/theme/app_theme.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/loading_indicator.h"
#include "services/fax/fax_file_cache.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tolvane {

FaxRasterImage::FaxRasterImage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FaxRasterImage"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void FaxRasterImage::setPixels(const FaxPixelBuffer& pixels, int displayHeight) {
  // The same buffer again keeps the decoded image.
  if (!image_.isNull() && pixels.rgba.constData() == source_.constData() && displayHeight == displayHeight_) return;
  source_ = pixels.rgba;
  // A display height of 0 or less means square pixels: the buffer's own height is used.
  displayHeight_ = displayHeight > 0 ? displayHeight : pixels.height;
  image_ = QImage();
  // The first factor is widened to 64 bits so that a huge page cannot overflow int. A 100 by 50
  // page must hold exactly 20,000 bytes; a shorter buffer would let QImage read past its end.
  failed_ = pixels.width < 1 || pixels.height < 1 || pixels.rgba.size() != qint64(pixels.width) * pixels.height * 4;
  // The image shares the buffer, which `source_` keeps alive for as long as the image lives.
  if (!failed_)
    image_ = QImage(reinterpret_cast<const uchar*>(source_.constData()), pixels.width, pixels.height,
                    pixels.width * 4, QImage::Format_RGBA8888);
  update();
}

// Fits the page by its display height, not its pixel height, so drawing into this rectangle does
// the stretch. A page 200 wide and 300 high in a 400 by 300 widget stays 200 by 300, with its left
// edge at 100.
QRectF FaxRasterImage::pageRect() const {
  if (image_.isNull()) return {};
  const QSizeF page(image_.width(), displayHeight_);
  const QSizeF fitted = page.scaled(QSizeF(size()), Qt::KeepAspectRatio);
  return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void FaxRasterImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (failed_) {
    const QPixmap icon = icons::pixmap(icons::fax, 32, palette::muted(), devicePixelRatioF());
    // The pixmap has more pixels than its drawn size on a dense screen, so centring needs the
    // logical size.
    const QSizeF logical = icon.deviceIndependentSize();
    painter.drawPixmap(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), icon);
    return;
  }
  if (image_.isNull()) return;
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(pageRect(), image_);
}

QWidget* faxPlaceholder(std::function<void()> open, QWidget* parent) {
  auto* panel = new QToolButton(parent);
  panel->setObjectName(QStringLiteral("FaxPlaceholder"));
  panel->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  panel->setIcon(icons::icon(icons::fax, palette::muted(), 32));
  panel->setIconSize(QSize(32, 32));
  panel->setText(translate(QStringLiteral("couldNotOpenFax")));
  panel->setCursor(Qt::PointingHandCursor);
  panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  panel->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border-radius: 12px; font-size: 12px; }")
                           .arg(palette::argb(0xFF233548).name(), palette::muted().name()));
  QObject::connect(panel, &QToolButton::clicked, panel, [open] {
    if (open) open();
  });
  return panel;
}

FaxThumbnail::FaxThumbnail(Fax fax, std::function<void()> open, QWidget* parent)
    : QWidget(parent), fax_(std::move(fax)), open_(std::move(open)) {
  setObjectName(QStringLiteral("FaxThumbnail"));
  setCursor(Qt::PointingHandCursor);
  auto* stack = new QStackedLayout(this);
  stack->setStackingMode(QStackedLayout::StackOne);
  image_ = new FaxRasterImage(this);
  image_->setAttribute(Qt::WA_StyledBackground);
  image_->setStyleSheet(QStringLiteral("background: white; border-radius: 10px;"));
  auto* spinnerBox = new QWidget(this);
  auto* centre = new QVBoxLayout(spinnerBox);
  centre->addWidget(new Loader(20, palette::accent(), spinnerBox), 0, Qt::AlignCenter);
  spinner_ = spinnerBox;
  placeholder_ = faxPlaceholder(open_, this);
  stack->addWidget(image_);
  stack->addWidget(spinner_);
  stack->addWidget(placeholder_);
  // A page rendered for the preview (or another card of the same fax) reaches this thumbnail too.
  QPointer<FaxThumbnail> self(this);
  listener_ = FaxFileCache::instance().addPageListener([self] {
    if (self) self->render();
  });
  // A page already cached is drawn at once by the render() below, with no request and no spinner.
  if (!FaxFileCache::instance().peekPage(fax_.messageId)) load();
  render();
}

FaxThumbnail::~FaxThumbnail() { FaxFileCache::instance().removePageListener(listener_); }

bool FaxThumbnail::showsPage() const {
  return static_cast<QStackedLayout*>(layout())->currentWidget() == image_ && image_->hasImage();
}

void FaxThumbnail::load() {
  QPointer<FaxThumbnail> self(this);
  const Fax fax = fax_;
  // The values go in as parameters because a coroutine copies those into its frame, while captures
  // would die with this temporary lambda at the first suspension.
  [](QPointer<FaxThumbnail> self, Fax fax) -> QCoro::Task<> {
    bool failed = false;
    try {
      const auto page = co_await FaxFileCache::instance().page(fax.chatId, fax.createdAt, fax.messageId, 0, fax.peer);
      failed = !page.has_value();
    } catch (const std::exception&) {
      failed = true;
    }
    // The widget may have been deleted during the wait, so this check comes before any use of its
    // members.
    if (!self || self->fax_.messageId != fax.messageId) co_return;
    self->failed_ = failed;
    self->render();
  }(self, fax);
}

void FaxThumbnail::render() {
  auto* stack = static_cast<QStackedLayout*>(layout());
  const auto page = FaxFileCache::instance().peekPage(fax_.messageId);
  if (!page) {
    stack->setCurrentWidget(failed_ ? placeholder_ : spinner_);
    return;
  }
  failed_ = false;
  // Comparing buffer addresses is enough: drawnSource_ keeps the last buffer alive, so no other
  // page can take its address.
  if (page->rgba.constData() != drawnSource_.constData() || !image_->hasImage()) {
    drawnSource_ = page->rgba;
    const FaxPixelBuffer small = downscaleFaxPixels(page->rgba, page->width, page->height);
    if (small.width < 1 || small.height < 1) {
      stack->setCurrentWidget(placeholder_);
      return;
    }
    // The thumbnail keeps the page's proportions, including a standard-resolution page's stretch.
    const int displayHeight = std::max(1, int(std::lround(double(small.height) * page->displayHeight() / page->height)));
    // A page 1100 pixels high with display height 2200, scaled down to 150 rows, gets 150 × 2200 /
    // 1100 = 300 here.
    image_->setPixels(small, displayHeight);
  }
  stack->setCurrentWidget(image_->failed() ? placeholder_ : static_cast<QWidget*>(image_));
}

void FaxThumbnail::mouseReleaseEvent(QMouseEvent* event) {
  // A press dragged off the thumbnail before release opens nothing. The placeholder is a button
  // that takes its own clicks, so open_ does not run twice.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && open_) open_();
  QWidget::mouseReleaseEvent(event);
}

}  // namespace tolvane

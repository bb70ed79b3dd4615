#include "presentation/widgets/image_widget.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "presentation/theme/palette.h"
#include "presentation/widgets/asset_png.h"
#include "services/messaging/media/media_fetcher.h"

namespace tolvane {
namespace {

bool isPng(const QString& source) {
  return source.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
}

// PNG is decoded by Qt itself. Named, with no guessing, it spares the probe that a load without a format
// makes of every image plug-in (each loaded for it, with its libraries), and the decoded copy stays out of
// the shared pixmap cache, which would keep it after its widget is gone. The application's own pictures are
// read without Qt's reader at all (asset_png.h), which would still list the plug-ins.
QPixmap loadRaster(const QString& source) {
  if (isPng(source) && source.startsWith(QLatin1Char(':'))) {
    if (const QImage image = asset_png::read(source); !image.isNull()) return QPixmap::fromImage(image);
  }
  if (isPng(source)) {
    QImageReader reader(source, "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (!image.isNull()) return QPixmap::fromImage(image);
  }
  return QPixmap(source);
}

// A PNG's size from its header alone, without decoding it; invalid when the header does not give one.
QSize pngSize(const QString& source) {
  if (!isPng(source)) return {};
  if (source.startsWith(QLatin1Char(':'))) return asset_png::size(source);
  QImageReader reader(source, "png");
  reader.setAutoDetectImageFormat(false);
  return reader.size();
}

}  // namespace

ImageWidget::ImageWidget(const QString& path, int width, int height, std::optional<ImageFit> fit, QWidget* parent)
    : QWidget(parent), path_(path), width_(width), height_(height) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  vector_ = path.toLower().endsWith(QStringLiteral(".svg"));
  fit_ = fit.value_or(vector_ ? ImageFit::Contain : ImageFit::Cover);
  if (isWebSource(path)) {
    loadFromWeb(path);
  } else if (!path.isEmpty() && resolve(path).startsWith(QLatin1Char(':')) && !path.startsWith(QLatin1String("assets/"))) {
    // Neither a web address, a file nor an asset.
    placeholder_ = true;
  }
  const QString source = isWebSource(path) || placeholder_ ? QString() : resolve(path);
  if (!source.isEmpty() && vector_) {
    svg_ = std::make_unique<QSvgRenderer>(source);
    if (!svg_->isValid()) svg_.reset();
  } else if (source.isEmpty()) {
  } else if (const QSize size = pngSize(source); size.isValid()) {
    // A full-window picture decodes to megabytes: one on a page that is never shown (a drawer not yet
    // opened) is decoded when it is first drawn.
    undecoded_ = source;
    undecodedSize_ = size;
  } else {
    raster_ = loadRaster(source);
  }
  const QSize natural = naturalSize();
  if (width_ > 0 && height_ > 0) {
    setFixedSize(width_, height_);
  } else if (height_ > 0 && natural.height() > 0) {
    setFixedSize(qRound(double(natural.width()) * height_ / natural.height()), height_);
  } else if (width_ > 0 && natural.width() > 0) {
    setFixedSize(width_, qRound(double(natural.height()) * width_ / natural.width()));
  }
}

ImageWidget::~ImageWidget() = default;

bool ImageWidget::isWebSource(const QString& path) {
  return path.startsWith(QStringLiteral("http://")) || path.startsWith(QStringLiteral("https://"));
}

void ImageWidget::loadFromWeb(const QString& url) {
  const quint64 load = ++webLoad_;
  vector_ = url.toLower().endsWith(QStringLiteral(".svg"));
  loading_ = true;
  placeholder_ = false;
  if (!spinTimer_) {
    spinTimer_ = new QTimer(this);
    spinTimer_->setInterval(16);
    connect(spinTimer_, &QTimer::timeout, this, [this] {
      spinAngle_ = (spinAngle_ + 6) % 360;
      update();
    });
  }
  spinTimer_->start();
  update();
  QPointer<ImageWidget> self(this);
  // Not a member coroutine: the view may go while the bytes are on their way.
  [](QPointer<ImageWidget> view, QString address, quint64 ticket) -> QCoro::Task<> {
    const std::optional<QByteArray> bytes = co_await MediaFetcher::instance().fetch(address);
    if (!view || view->webLoad_ != ticket) co_return;
    view->loading_ = false;
    view->spinTimer_->stop();
    if (!bytes || !view->setData(*bytes, view->vector_)) view->placeholder_ = true;
    view->update();
  }(self, url, load);
}

QString ImageWidget::resolve(const QString& path) {
  if (isWebSource(path)) return {};
  if (path.startsWith(QStringLiteral("file:"))) return QUrl(path).toLocalFile();
  if (path.startsWith(QLatin1Char('/'))) return path;
  static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
  if (drive.match(path).hasMatch()) return path;
  return QStringLiteral(":/") + path;
}

bool ImageWidget::setData(const QByteArray& bytes, bool vector) {
  // Bytes handed over replace a web load still on its way.
  ++webLoad_;
  loading_ = false;
  placeholder_ = false;
  if (spinTimer_) spinTimer_->stop();
  vector_ = vector;
  svg_.reset();
  raster_ = QPixmap();
  undecoded_.clear();
  undecodedSize_ = {};
  if (vector) {
    svg_ = std::make_unique<QSvgRenderer>(bytes);
    if (!svg_->isValid()) svg_.reset();
  } else {
    raster_.loadFromData(bytes);
  }
  updateGeometry();
  update();
  return isLoaded();
}

bool ImageWidget::isLoaded() const {
  return vector_ ? svg_ != nullptr : !raster_.isNull() || !undecoded_.isEmpty();
}

QSize ImageWidget::naturalSize() const {
  if (svg_) return svg_->defaultSize();
  if (!undecoded_.isEmpty()) return undecodedSize_;
  return raster_.isNull() ? QSize() : raster_.deviceIndependentSize().toSize();
}

QSize ImageWidget::sizeHint() const {
  if (width_ > 0 || height_ > 0) return size();
  const QSize natural = naturalSize();
  return natural.isValid() ? natural : QSize(0, 0);
}

void ImageWidget::setScale(double scale) {
  if (qFuzzyCompare(scale, scale_)) return;
  scale_ = scale;
  update();
}

void ImageWidget::paintEvent(QPaintEvent*) {
  if (!undecoded_.isEmpty()) {
    raster_ = loadRaster(undecoded_);
    undecoded_.clear();
  }
  if (loading_) {
    // A 24 by 24 ring turning in the middle, stroke 1.5.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette::accent(), 1.5, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring(width() / 2.0 - 11.25, height() / 2.0 - 11.25, 22.5, 22.5);
    p.drawArc(ring, -spinAngle_ * 16, 270 * 16);
    return;
  }
  if (placeholder_) {
    // Always covering its box, whatever fit the picture would have had.
    if (placeholderPicture_.isNull()) placeholderPicture_ = QPixmap(resolve(QString::fromLatin1(kPlaceholder)));
    const QPixmap& placeholder = placeholderPicture_;
    if (placeholder.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipRect(rect());
    const QSizeF target = QSizeF(placeholder.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    p.drawPixmap(QRectF(QPointF((width() - target.width()) / 2, (height() - target.height()) / 2), target), placeholder,
                 QRectF(placeholder.rect()));
    return;
  }
  const QSize natural = naturalSize();
  if (!isLoaded() || natural.isEmpty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setRenderHint(QPainter::Antialiasing);
  p.setClipRect(rect());
  p.translate(width() / 2.0, height() / 2.0);
  p.scale(scale_, scale_);
  QSizeF target = QSizeF(natural).scaled(
      QSizeF(size()), fit_ == ImageFit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
  const QRectF box(-target.width() / 2, -target.height() / 2, target.width(), target.height());
  if (svg_) {
    svg_->render(&p, box);
  } else {
    p.drawPixmap(box, raster_, QRectF(raster_.rect()));
  }
}

}  // namespace tolvane

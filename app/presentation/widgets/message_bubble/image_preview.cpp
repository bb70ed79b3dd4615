/*
 * Shows one picture on a black page with a back arrow and a save button, and runs the save. The
 * constructor builds the page and starts the picture: a web source goes to the image widget to
 * load, a local one is read at once. `open` puts the page into the main overlay as a modal and
 * waits until its handle reports it closed. `save` is a coroutine that can outlast the page, so it
 * checks a guarded pointer before it touches members again.
 */
#include "presentation/widgets/message_bubble/image_preview.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/locales/translate.h"
#include "presentation/navigation/overlay.h"
#include "presentation/theme/icons.h"
#include "presentation/widgets/image_widget.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/toast.h"
#include "services/messaging/media/media_save_utils.h"

namespace tolvane {

namespace {

bool isWeb(const QString& source) {
  return source.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
         source.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

bool hasSvgSuffix(const QString& source) { return source.toLower().endsWith(QLatin1String(".svg")); }

}  // namespace

PictureZoomView::PictureZoomView(QWidget* parent)
    : ZoomPanView(new ImageWidget(QString(), 0, 0, ImageFit::Contain), Zoom::AboutCentre, kMinScale, kMaxScale, parent) {}

// The cast holds because the constructor gives ZoomPanView an ImageWidget as its content; changing
// the content there means changing this too.
ImageWidget* PictureZoomView::image() const { return static_cast<ImageWidget*>(content()); }

ImagePreview::ImagePreview(QString source, QString name, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), name_(std::move(name)) {
  setObjectName(QStringLiteral("imagePreview"));
  // A plain QWidget subclass paints a style sheet background only with this attribute. The rule
  // selects by object name so that the black does not spread to the child widgets.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#imagePreview { background: black; }"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("imagePreviewBar"));
  bar->setStyleSheet(QStringLiteral("#imagePreviewBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                                    "stop:0 #FF000000, stop:1 #00000000); }"));
  auto* row = new QHBoxLayout(bar);
  auto* back = new QToolButton(bar);
  back->setIcon(icons::icon(icons::arrowBack, Qt::white));
  back->setAutoRaise(true);
  back->setToolTip(translate(QStringLiteral("Back")));
  connect(back, &QToolButton::clicked, this, &ImagePreview::closeRequested);
  save_ = new QToolButton(bar);
  save_->setObjectName(QStringLiteral("saveImageButton"));
  save_->setIcon(icons::icon(icons::download, Qt::white));
  save_->setAutoRaise(true);
  save_->setToolTip(translate(QStringLiteral("Save image")));
  connect(save_, &QToolButton::clicked, this, [this] { save(); });
  savingSpinner_ = new Loader(20, Qt::white, bar);
  savingSpinner_->setObjectName(QStringLiteral("savingImageSpinner"));
  savingSpinner_->setFixedSize(20, 20);
  savingSpinner_->hide();
  row->addWidget(back);
  row->addStretch();
  row->addWidget(savingSpinner_);
  row->addWidget(save_);
  view_ = new PictureZoomView(this);
  column->addWidget(bar);
  column->addWidget(view_, 1);
  if (isWeb(source_)) {
    // Through the media cache, the ring turning until the picture is there.
    view_->image()->loadFromWeb(source_);
  } else if (const QString path = ImageWidget::resolve(source_); !path.isEmpty() && !path.startsWith(u':')) {
    // Reached only for a resolved path outside Qt's resources (those begin with ':'). If the file
    // cannot be opened, the view simply stays without a picture.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) view_->image()->setData(file.readAll(), hasSvgSuffix(source_));
  }
}

QCoro::Task<> ImagePreview::save(QString folder) {
  // The flag is set before the first suspension, so a second call during a running save returns at
  // once instead of saving twice.
  if (saving_) co_return;
  saving_ = true;
  save_->setEnabled(false);
  save_->hide();
  savingSpinner_->show();
  QPointer<ImagePreview> self(this);
  try {
    const QString path = co_await MediaSaveUtils::saveImage(name_, source_, folder);
    if (self) Toast::success(translate(QStringLiteral("Image saved")), path, 5000);
  } catch (const std::exception&) {
    // Shown even when the page is already closed, while the success toast appears only if it is
    // still there.
    Toast::error(translate(QStringLiteral("Failed to download image")));
  }
  // Closing the page destroys the button and spinner, so nothing below may run without it.
  if (!self) co_return;
  saving_ = false;
  savingSpinner_->hide();
  save_->setEnabled(true);
  save_->show();
}

QCoro::Task<> ImagePreview::open(QString source, QString name) {
  Overlay* overlay = Overlay::main();
  if (!overlay) co_return;
  auto* preview = new ImagePreview(std::move(source), std::move(name));
  const OverlayHandle handle = overlay->insert(preview, {.placement = OverlayPlacement::Fill, .modal = true});
  // The handle is captured by value, and the preview as context object ends the connection when it
  // is destroyed.
  connect(preview, &ImagePreview::closeRequested, preview, [handle] { handle.close(); });
  co_await handle.closed();
}

}  // namespace tolvane

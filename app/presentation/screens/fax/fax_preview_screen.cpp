/*
 * Shows one page of a fax at a time on black, with paging, zoom and saving. load() fetches the
 * file, counts its pages and then fetches the wanted page; show() fetches another page of the
 * count already known. Both run as coroutines that may outlive the screen or be overtaken, so they
 * carry a generation number and check it before touching state. Whatever changes the state fields
 * then calls render(), which alone sets the title, buttons, page, spinner and failure panel from
 * them.
 */
#include "presentation/screens/fax/fax_preview_screen.h"

#include "core/locales/translate.h"
#include "core/utils/toast_presenter.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/screens/fax/fax_alerts.h"
#include "presentation/screens/fax/fax_app_bar.h"
#include "presentation/screens/fax/fax_icons.h"
#include "presentation/screens/fax/fax_page_image.h"
#include "presentation/theme/app_theme.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/empty_content.h"
#include "presentation/widgets/loading_indicator.h"
#include "services/fax/fax_file_cache.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvane {
namespace {

// The wrapper fills the stack's area in the child's place, so the child keeps its own size in the
// middle.
QWidget* centred(QWidget* child) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->addWidget(child, 0, Qt::AlignCenter);
  return box;
}

}  // namespace

FaxZoomView::FaxZoomView(QWidget* parent)
    : ZoomPanView(new FaxRasterImage, Zoom::AboutPointer, kMinScale, kMaxScale, parent) {
  setObjectName(QStringLiteral("FaxZoomView"));
}

// The cast holds because the constructor hands ZoomPanView a FaxRasterImage as its content.
FaxRasterImage* FaxZoomView::image() const { return static_cast<FaxRasterImage*>(content()); }

FaxPreviewScreen::FaxPreviewScreen(const QVariant& argument, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FaxPreviewScreen"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#FaxPreviewScreen { background: black; }"));
  // Any other argument leaves args_ empty: the constructor ends in the failure panel, and load(),
  // show() and download() return at once.
  if (argument.metaType() == QMetaType::fromType<FaxPreviewArgs>()) args_ = argument.value<FaxPreviewArgs>();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* title = new QLabel;
  title->setObjectName(QStringLiteral("FaxPreviewTitle"));
  title->setFont(themeFont(16, 700));
  title->setStyleSheet(QStringLiteral("color: white;"));
  titleLabel_ = title;
  auto* saveBox = new QWidget;
  auto* saveRow = new QHBoxLayout(saveBox);
  saveRow->setContentsMargins(0, 0, 0, 0);
  save_ = faxBarButton(QStringLiteral("FaxPreviewDownload"), fax_icons::download, translate(QStringLiteral("Download")),
                       saveBox);
  connect(save_, &QToolButton::clicked, this, [this] { download(); });
  saveSpinner_ = new Loader(18, palette::white(), saveBox);
  saveRow->addWidget(saveSpinner_);
  saveRow->addWidget(save_);
  QWidget* bar = faxAppBar(title, saveBox, this);
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setStyleSheet(QStringLiteral("#FaxAppBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 black,"
                                    " stop:1 transparent); }"));
  column->addWidget(bar);

  auto* area = new QWidget(this);
  body_ = new QStackedLayout(area);
  // StackAll lets several layers be visible together, which the spinner over a page needs;
  // render() therefore sets each layer's visibility itself.
  body_->setStackingMode(QStackedLayout::StackAll);
  viewer_ = new FaxZoomView(area);
  spinner_ = centred(new Loader(36, palette::white()));
  overSpinner_ = spinner_;
  failure_ = new QWidget(area);
  new QVBoxLayout(failure_);
  body_->addWidget(viewer_);
  body_->addWidget(spinner_);
  body_->addWidget(failure_);
  column->addWidget(area, 1);

  auto* chevrons = new QHBoxLayout;
  chevrons->setContentsMargins(0, 6, 0, 12);
  chevrons->addStretch(1);
  previous_ = faxBarButton(QStringLiteral("FaxPreviewPrevious"), fax_icons::chevronLeft, translate(QStringLiteral("Previous")), this);
  next_ = faxBarButton(QStringLiteral("FaxPreviewNext"), icons::chevronRight, translate(QStringLiteral("Next")), this);
  connect(previous_, &QToolButton::clicked, this, [this] { show(pageIndex_ - 1); });
  connect(next_, &QToolButton::clicked, this, [this] { show(pageIndex_ + 1); });
  chevrons->addWidget(previous_);
  chevrons->addSpacing(24);
  chevrons->addWidget(next_);
  chevrons->addStretch(1);
  column->addLayout(chevrons);

  if (args_) {
    load();
  } else {
    // Must be false before render(), which shows the failure panel only when nothing is loading.
    loading_ = false;
    error_ = textOf("couldNotOpenFax");
    render();
  }
}

QString FaxPreviewScreen::title() const {
  // Until a load has succeeded there is no count to show. Afterwards index 0 of 3 pages reads as
  // current 1, total 3.
  if (pageCount_ < 1) return textOf("preview");
  return translate(QStringLiteral("faxPageOf"), {{QStringLiteral("current"), QString::number(pageIndex_ + 1)},
                                                 {QStringLiteral("total"), QString::number(pageCount_)}});
}

void FaxPreviewScreen::load() {
  if (!args_) return;
  loading_ = true;
  error_.reset();
  // Each load() or show() takes a new number. A reply that carries 4 when the counter has reached
  // 5 is dropped, so a late answer cannot overwrite a newer one.
  const quint64 generation = ++generation_;
  render();
  [](QPointer<FaxPreviewScreen> self, FaxPreviewArgs args, int wanted, quint64 generation) -> QCoro::Task<> {
    FaxFileCache& cache = FaxFileCache::instance();
    try {
      const QByteArray file = co_await cache.bytes(args.chatId, args.createdAt, args.messageId, args.peer);
      const int count = countFaxPages(file);
      if (count < 1) {
        if (!self || self->generation_ != generation) co_return;
        self->loading_ = false;
        self->error_ = textOf("couldNotOpenFax");
        self->page_.reset();
        self->render();
        co_return;
      }
      // A wanted index of 4 in a 3-page file becomes 2. The count check above matters here too,
      // since std::clamp needs its upper bound not to be below the lower one.
      const int index = std::clamp(wanted, 0, count - 1);
      const auto page = co_await cache.page(args.chatId, args.createdAt, args.messageId, index, args.peer);
      // One check after both waits is enough, because nothing between them touches the screen.
      if (!self || self->generation_ != generation) co_return;
      self->pageCount_ = count;
      self->pageIndex_ = index;
      self->page_ = page;
      self->loading_ = false;
      self->error_ = page ? std::nullopt : std::optional<QString>(textOf("couldNotOpenFax"));
      self->render();
    } catch (const std::exception& e) {
      // A closed or overtaken screen leaves here, before the toast, so its error is not announced.
      if (!self || self->generation_ != generation) co_return;
      self->loading_ = false;
      // render() shows the failure panel only without a page, so the old one has to go.
      self->page_.reset();
      self->error_ = textOf("faxFileNotReady");
      self->render();
      toastFaxError(e, textOf("couldNotOpenFax"));
    }
  }(this, *args_, pageIndex_, generation);
}

void FaxPreviewScreen::show(int index) {
  if (!args_ || index < 0 || index >= pageCount_ || loading_) return;
  viewer_->reset();
  // The title moves to the new page at once, while page_ still holds the previous one, drawn under
  // the spinner until the reply comes.
  pageIndex_ = index;
  loading_ = true;
  error_.reset();
  const quint64 generation = ++generation_;
  render();
  [](QPointer<FaxPreviewScreen> self, FaxPreviewArgs args, int index, quint64 generation) -> QCoro::Task<> {
    try {
      const auto page = co_await FaxFileCache::instance().page(args.chatId, args.createdAt, args.messageId, index, args.peer);
      if (!self || self->generation_ != generation) co_return;
      self->page_ = page;
      self->loading_ = false;
      // The page is empty now, so the failure panel appears; its refresh runs load(), which asks
      // for this same pageIndex_ again.
      if (!page) self->error_ = textOf("couldNotOpenFax");
      self->render();
    } catch (const std::exception& e) {
      if (!self || self->generation_ != generation) co_return;
      // The page shown before stays.
      self->loading_ = false;
      self->render();
      toastFaxError(e, textOf("couldNotOpenFax"));
    }
  }(this, *args_, index, generation);
}

void FaxPreviewScreen::download() {
  if (!args_ || downloading_) return;
  downloading_ = true;
  render();
  // No generation is passed: turning pages does not affect a save. The save goes on if the screen
  // is closed, hence the checks of self before its members are used.
  [](QPointer<FaxPreviewScreen> self, FaxPreviewArgs args) -> QCoro::Task<> {
    try {
      const QString path =
          co_await FaxFileCache::instance().saveToDownloads(args.chatId, args.createdAt, args.messageId, args.peer);
      if (self) ToastPresenter::current().successFor(textOf("faxSaved"), path, kFaxSavedToastMs);
    } catch (const std::exception& e) {
      toastFaxError(e, textOf("failedToDownloadFax"));
    }
    if (!self) co_return;
    // Reached after success and failure alike, so the button returns in both cases.
    self->downloading_ = false;
    self->render();
  }(this, *args_);
}

void FaxPreviewScreen::render() {
  static_cast<QLabel*>(titleLabel_)->setText(title());
  save_->setEnabled(args_ && !downloading_);
  save_->setVisible(!downloading_);
  saveSpinner_->setVisible(downloading_);
  previous_->setEnabled(pageIndex_ >= 1 && !loading_);
  // With 3 pages, index 1 allows Next (2 < 3) and index 2 does not (3 < 3). Before the first load
  // the count rules it out.
  next_->setEnabled(pageIndex_ + 1 < pageCount_ && !loading_);
  // Runs on every render, but setPixels returns early for a buffer it already shows.
  if (page_) viewer_->image()->setPixels(*page_, page_->displayHeight());
  viewer_->setVisible(page_.has_value());
  spinner_->setVisible(loading_);
  failure_->setVisible(!page_ && !loading_);
  if (!page_ && !loading_) {
    QLayout* layout = failure_->layout();
    // takeAt only detaches the item, so the widget is deleted separately; otherwise old failure
    // panels would stay beside the new one.
    while (QLayoutItem* item = layout->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    layout->addWidget(new EmptyContent({.title = error_.value_or(textOf("couldNotOpenFax")),
                                        .onRefresh = [this] { load(); },
                                        .icon = icons::fax,
                                        .textColor = palette::white(),
                                        .iconColor = palette::white()}));
  }
  // The viewer, added first, is the stack's current widget and lies on top, so the spinner must be
  // raised to be seen over a page.
  if (loading_) spinner_->raise();
}

}  // namespace tolvane

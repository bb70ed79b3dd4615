/*
 * Fetches the preview of one link and shows it as a clickable card that stays hidden until there
 * is something to show. `load` asks the service, stores the answer and calls `rebuild`, which
 * fills the labels and starts `loadImage` for the picture. Both coroutines may resume after the
 * card is gone or has moved on to another link, so each compares what it asked for with the
 * current state before it changes anything.
 */
#include "presentation/widgets/message_bubble/link_preview_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include "core/utils/launcher_util.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/image_widget.h"
#include "services/messaging/link_preview/link_preview_service.h"

namespace tolvane {

namespace {

// The height cap cuts the text off after `maxLines` lines, with 2 pixels of slack: a line spacing
// of 16 and two lines give 34. Plain text format keeps markup in a page's title or description
// from being interpreted.
QLabel* line(int pixelSize, bool bold, int maxLines, QWidget* parent) {
  auto* label = new QLabel(parent);
  QFont f = label->font();
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  label->setFont(f);
  label->setWordWrap(maxLines > 1);
  label->setTextFormat(Qt::PlainText);
  label->setMaximumHeight(QFontMetrics(f).lineSpacing() * maxLines + 2);
  return label;
}

}  // namespace

LinkPreviewCard::LinkPreviewCard(QString url, bool isMine, LinkPreviewService* service, QWidget* parent)
    : QFrame(parent), url_(std::move(url)), isMine_(isMine), service_(service ? service : &LinkPreviewService::instance()) {
  setObjectName(QStringLiteral("linkPreviewCard"));
  setCursor(Qt::PointingHandCursor);
  const QColor fill = palette::withOpacity(QColor(Qt::black), isMine ? 0.06 : 0.22);
  // HexArgb is needed here because the default colour name drops the alpha, which would turn the
  // faint tint into solid black.
  setStyleSheet(QStringLiteral("#linkPreviewCard { background: %1; border-radius: 10px; border-left: 3px solid %2; }")
                    .arg(fill.name(QColor::HexArgb), palette::accent().name()));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 8, 8, 8);
  row->setSpacing(10);
  row->setAlignment(Qt::AlignTop);
  image_ = new ImageWidget(QString(), 72, 72, ImageFit::Cover, this);
  image_->hide();
  row->addWidget(image_, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout();
  column->setSpacing(4);
  title_ = line(13, true, 2, this);
  description_ = line(12, false, 2, this);
  site_ = line(11, false, 1, this);
  const QColor text = isMine ? palette::argb(0xFF6C7278) : QColor(Qt::white);
  title_->setStyleSheet(QStringLiteral("color: %1;").arg(isMine ? QStringLiteral("#112336") : QStringLiteral("#FFFFFF")));
  description_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::withOpacity(text, 0.9).name(QColor::HexArgb)));
  site_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::withOpacity(text, 0.7).name(QColor::HexArgb)));
  column->addWidget(title_);
  column->addWidget(description_);
  column->addWidget(site_);
  row->addLayout(column, 1);
  // An explicit hide keeps the card hidden when its parent is shown; only `rebuild` shows it, once
  // a preview has arrived.
  hide();
  load();
}

void LinkPreviewCard::setUrl(const QString& url) {
  if (url == url_) return;
  url_ = url;
  load();
}

QCoro::Task<> LinkPreviewCard::load() {
  QPointer<LinkPreviewCard> self(this);
  // A copy of the address as asked, since `setUrl` may replace `url_` while the request runs. If
  // the link changes from A to B, the answer for A is dropped here and only the one for B is used.
  const QString asked = url_;
  LinkPreviewService* service = service_;
  const std::optional<LinkPreviewModel> preview = co_await service->previewFor(asked);
  if (!self || url_ != asked) co_return;
  preview_ = preview;
  loading_ = false;
  rebuild();
  Q_EMIT loaded();
}

void LinkPreviewCard::rebuild() {
  if (!preview_) {
    hide();
    return;
  }
  const auto shown = [](QLabel* label, const std::optional<QString>& text) {
    label->setText(text.value_or(QString()));
    label->setVisible(text && !text->isEmpty());
  };
  shown(title_, preview_->title);
  shown(description_, preview_->description);
  site_->setText(preview_->siteName);
  // Hides the picture of an earlier preview until the new one has loaded; the text does not wait
  // for it.
  image_->hide();
  if (preview_->imageUrl && !preview_->imageUrl->isEmpty()) loadImage(*preview_->imageUrl);
  show();
}

QCoro::Task<> LinkPreviewCard::loadImage(QString imageUrl) {
  QPointer<LinkPreviewCard> self(this);
  LinkPreviewService* service = service_;
  const auto response = co_await service->getPublic(QUrl(imageUrl));
  // The preview may have been replaced or cleared during the download, and a late picture must not
  // land beside another link's text.
  if (!self || !preview_ || preview_->imageUrl != imageUrl) co_return;
  if (!response || response->status != 200) co_return;
  const bool vector = response->contentType.contains(QLatin1String("svg"), Qt::CaseInsensitive);
  // A failed request, a status other than 200 or data the image widget rejects leaves the card as
  // text only.
  if (image_->setData(response->body, vector)) image_->show();
}

void LinkPreviewCard::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing the button outside the card cancels the click.
  if (event->button() != Qt::LeftButton || !rect().contains(event->pos())) return;
  // The address from the preview takes precedence over the one in the message. QUrl stores schemes
  // in lower case, so the plain comparisons below also match "HTTPS".
  const QString target = preview_ && !preview_->url.isEmpty() ? preview_->url : url_;
  const QUrl url(target);
  if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
    LauncherUtil::link(url.toString());
}

}  // namespace tolvane

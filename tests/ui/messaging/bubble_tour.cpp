/*
 * Builds a column of sample message bubbles over a given window, then an image preview on top of
 * it, and calls back once for each of the two screens. The data is made first: a drawn picture in
 * a temporary folder and a link preview written into a local store. The bubbles read the preview
 * through a service that points at that store, so store, service and folder have to outlive the
 * widgets. Both top widgets are deleted before the function returns.
 */
#include "messaging/bubble_tour.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "cache/cache_datasource.h"
#include "cache/memory_secure_backend.h"
#include "core/clock.h"
#include "presentation/widgets/message_bubble/image_preview.h"
#include "presentation/widgets/message_bubble/message_bubble.h"
#include "services/messaging/link_preview/link_preview_service.h"

namespace tolvane::test {

namespace {

const char* kLink = "https://news.example.com/reports/q3";

// Draws a 480x320 sky with a dark hill. The ellipse is centred at y 330 with a vertical radius of
// 90, so it starts at y 240 and fills the bottom 80 rows; its horizontal radius of 260 overshoots
// both sides. The painter is ended before the image is saved.
QString picture(const QTemporaryDir& dir) {
  QImage image(480, 320, QImage::Format_RGB32);
  QLinearGradient sky(0, 0, 0, 320);
  sky.setColorAt(0, QColor(0x64, 0xB5, 0xF6));
  sky.setColorAt(1, QColor(0xD7, 0x41, 0x27));
  QPainter p(&image);
  p.fillRect(image.rect(), sky);
  p.setBrush(QColor(0x11, 0x23, 0x36));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPoint(240, 330), 260, 90);
  p.end();
  const QString path = dir.filePath(QStringLiteral("harbour.png"));
  image.save(path);
  return path;
}

}  // namespace

void tourMessageBubbles(QWidget& window, const std::function<void(const char* stop)>& stop) {
  // Deleted with its contents when the function returns, so the picture and the store file exist
  // for both stops.
  QTemporaryDir dir;
  // The card's preview comes from a store filled here; nothing resolves, so nothing is fetched.
  CacheDatasource store(dir.filePath(QStringLiteral("store.json")),
                        std::make_unique<MemorySecureBackend>(std::make_shared<MemorySecrets>()));
  Json preview = {{"url", kLink}, {"siteName", "Example News"}, {"title", "Quarterly report & outlook"},
                  {"description", "Numbers for the third quarter and what comes next for the harbour office."}};
  // The key is the prefix plus the exact link that the second bubble shows; a different spelling
  // of the address in either place would leave the entry unmatched.
  store.write(QString::fromLatin1(LinkPreviewService::kStorePrefix) + QString::fromLatin1(kLink),
              Json{{"ts", Clock::current().now().toMSecsSinceEpoch()}, {"ok", true}, {"preview", preview}});
  LinkPreviewSettings settings;
  settings.store = &store;
  settings.resolve = [](QString) -> QCoro::Task<QList<QHostAddress>> { co_return QList<QHostAddress>{}; };
  // Declared after the store it points to, so it is destroyed first.
  LinkPreviewService previews(settings);

  const QString photo = picture(dir);
  const QDateTime at = Clock::current().now();
  auto* host = new QWidget(&window);
  host->setObjectName(QStringLiteral("bubbleTour"));
  host->setAttribute(Qt::WA_StyledBackground);
  host->setStyleSheet(QStringLiteral("#bubbleTour { background: #112336; }"));
  host->setGeometry(window.rect());
  auto* column = new QVBoxLayout(host);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  // The host owns each bubble, while the preview service is only lent to it as a raw pointer.
  const auto add = [&](MessageBubbleData data) { column->addWidget(new MessageBubble(std::move(data), &previews, host)); };
  add({.text = QStringLiteral("Morning! Are the harbour photos ready?\nWe need them before noon."), .time = at,
       .senderName = QStringLiteral("Dana Whitfield"), .showSenderName = true, .onReport = [] {}});
  add({.text = QStringLiteral("The report is up: %1").arg(QLatin1String(kLink)), .isMine = true, .time = at});
  // A picture still being sent is described by a local path and a "type"; the received file below
  // uses a "url" and a "contentType" instead.
  add({.text = QStringLiteral("Here is the first one"), .isMine = true, .isPending = true, .time = at,
       .attachments = {Json{{"path", photo.toStdString()}, {"name", "harbour.png"}, {"type", "image/png"}}},
       .localAttachments = true});
  add({.text = QString(), .time = at,
       .attachments = {Json{{"url", "https://media.example.com/mms/contract-renewal-final.pdf"},
                        {"name", "contract-renewal-final.pdf"}, {"contentType", "application/pdf"}}}});
  add({.text = QStringLiteral("Could you call me back?"), .isMine = true, .isFailed = true, .time = at});
  // Takes up the spare height so the bubbles stay at the top instead of spreading out.
  column->addStretch(1);
  host->show();
  stop("message_bubbles");

  // Created after the host under the same parent, so it stacks above the bubbles, which stay in
  // place beneath it.
  auto* viewer = new ImagePreview(photo, QStringLiteral("harbour.png"), &window);
  viewer->setGeometry(window.rect());
  viewer->show();
  stop("image_preview");
  delete viewer;
  // The window outlives this call, so the host must go here: its bubbles hold a pointer to the
  // local preview service.
  delete host;
}

}  // namespace tolvane::test

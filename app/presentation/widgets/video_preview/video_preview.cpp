/*
 * Runs the player page over three stacked views: error, loading and video. initPlayer finds a
 * source, adopts an engine and starts it; afterwards engine signals, the stall timer and the
 * controls lead to render(), which picks the view from error_, ready_ and the engine's value.
 * Loading, toggling, retrying and saving are coroutines, so the page may be closed, or its player
 * replaced, while one waits. They therefore hold a QPointer to the page, and those that drive a
 * player compare it with player_ before they go on.
 */
#include "presentation/widgets/video_preview/video_preview.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantMap>

#include <cmath>
#include <exception>

#include "core/locales/translate.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/navigation/navigator.h"
#include "core/utils/app_logger.h"
#include "core/utils/launcher_util.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/toast.h"
#include "presentation/widgets/video_preview/video_area.h"
#include "services/media/media_file_download.h"
#include "services/messaging/media/media_fetcher.h"
#include "services/messaging/media/media_save_utils.h"

namespace tolvane {

namespace {

constexpr char32_t kOpenInNewIcon = 0xE89E;

// The object name lets style sheets and lookups find the button; the parent owns it.
QToolButton* barButton(char32_t icon, const QString& tooltip, const QString& name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setIcon(icons::icon(icon, Qt::white, 24));
  button->setIconSize({24, 24});
  button->setToolTip(tooltip);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 8px; }"));
  return button;
}

}  // namespace

QString VideoPreview::routePath() { return QStringLiteral("/video-preview"); }

void VideoPreview::definePage(Navigator& navigator) {
  navigator.define({.path = routePath(),
                    .build =
                        [](const QVariant& arguments) {
                          // The keys must match those open() pushes; a missing one gives an empty
                          // string.
                          const QVariantMap map = arguments.toMap();
                          return new VideoPreview(map.value(QStringLiteral("url")).toString(),
                                                  map.value(QStringLiteral("name")).toString());
                        },
                    .transition = PageTransition::Fade,
                    .transitionMs = 220});
}

QCoro::Task<> VideoPreview::open(QString source, QString name) {
  if (video_preview::isWebPageVideo(source)) {
    co_await LauncherUtil::link(source.trimmed());
    co_return;
  }
  // Without a main navigator there is nowhere to show the page, so the call ends at once.
  Navigator* navigator = Navigator::main();
  if (!navigator) co_return;
  const Completion closed = navigator->push(routePath(), QVariantMap{{QStringLiteral("url"), source},
                                                                     {QStringLiteral("name"), name}});
  co_await closed;
}

VideoPreview::VideoPreview(QString url, QString name, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), name_(std::move(name)) {
  setObjectName(QStringLiteral("VideoPreview"));
  // A QWidget subclass paints a style sheet background only with this attribute. The selector by
  // object name keeps the black off the child widgets.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#VideoPreview { background: black; }"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  body_ = new QStackedWidget(this);
  layout->addWidget(body_);

  auto* errorPage = new QWidget(body_);
  auto* errorColumn = new QVBoxLayout(errorPage);
  errorColumn->addStretch(1);
  errorLabel_ = new QLabel(errorPage);
  errorLabel_->setObjectName(QStringLiteral("VideoError"));
  errorLabel_->setAlignment(Qt::AlignCenter);
  errorLabel_->setWordWrap(true);
  errorLabel_->setFont(themeFont(14, 600));
  errorLabel_->setStyleSheet(QStringLiteral("color: white;"));
  errorColumn->addWidget(errorLabel_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  const QString outlined = QStringLiteral(
      "QPushButton { color: white; border: 1px solid rgba(255,255,255,120); border-radius: 8px; padding: 8px 14px; }");
  auto* tryAgain = new QPushButton(icons::icon(icons::refresh, Qt::white, 18), textOf("Try Again"), errorPage);
  tryAgain->setObjectName(QStringLiteral("VideoTryAgain"));
  tryAgain->setStyleSheet(outlined);
  connect(tryAgain, &QPushButton::clicked, this, [this] { retry(); });
  buttons->addWidget(tryAgain);
  errorBrowser_ = new QPushButton(icons::icon(kOpenInNewIcon, Qt::white, 18), textOf("Open in browser"), errorPage);
  errorBrowser_->setObjectName(QStringLiteral("VideoErrorOpenInBrowser"));
  errorBrowser_->setStyleSheet(outlined);
  // Only a web address can be handed to the browser; for a local file the button stays hidden.
  errorBrowser_->setVisible(video_preview::isRemote(url_));
  connect(errorBrowser_, &QPushButton::clicked, this, &VideoPreview::openInBrowser);
  buttons->addWidget(errorBrowser_);
  buttons->addStretch(1);
  errorColumn->addLayout(buttons);
  errorColumn->addStretch(1);
  // Has to be the first page added: render() shows the error by index 0.
  body_->addWidget(errorPage);

  loadingPage_ = new QWidget(body_);
  auto* loadingColumn = new QVBoxLayout(loadingPage_);
  loadingColumn->addStretch(1);
  loadingColumn->addWidget(new video_preview::LoadingLabel(loadingPage_), 0, Qt::AlignCenter);
  loadingColumn->addStretch(1);
  body_->addWidget(loadingPage_);

  area_ = new video_preview::VideoArea(
      {.tapped = [this] { togglePlay(); }, .seek = [this](double f) { seekToFraction(f); }}, body_);
  body_->addWidget(area_);

  // The order matters: render() uses the save button and ring made by buildBar(), and initPlayer()
  // runs at once up to its first real wait, so for a local file it may adopt a player, and need
  // area_, before the constructor returns.
  buildBar();
  render();
  initPlayer();
}

// The factory's engine gets no parent, so the page has to let go of it here, while area_ still
// exists.
VideoPreview::~VideoPreview() { releasePlayer(); }

void VideoPreview::buildBar() {
  bar_ = new QWidget(this);
  bar_->setObjectName(QStringLiteral("VideoPreviewBar"));
  bar_->setAttribute(Qt::WA_StyledBackground);
  bar_->setStyleSheet(QStringLiteral(
      "#VideoPreviewBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 black, stop:1 transparent); }"));
  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(8, 6, 8, 6);
  QToolButton* back = barButton(icons::arrowBack, textOf("Cancel"), QStringLiteral("VideoPreviewBack"), bar_);
  connect(back, &QToolButton::clicked, this, [this] {
    if (Navigator* n = Navigator::main()) n->close(this);
  });
  row->addWidget(back);
  row->addStretch(1);
  // url_ is fixed at construction, so this is decided once.
  if (video_preview::isRemote(url_)) {
    QToolButton* browser =
        barButton(kOpenInNewIcon, textOf("Open in browser"), QStringLiteral("VideoOpenInBrowser"), bar_);
    connect(browser, &QToolButton::clicked, this, &VideoPreview::openInBrowser);
    row->addWidget(browser);
  }
  saveButton_ = barButton(icons::download, textOf("Save video"), QStringLiteral("VideoSave"), bar_);
  connect(saveButton_, &QToolButton::clicked, this, [this] { download(); });
  row->addWidget(saveButton_);
  // Shares the place of the save button; render() shows one or the other, following saving_.
  savingRing_ = new Loader(22, Qt::white, bar_);
  savingRing_->setObjectName(QStringLiteral("VideoSaving"));
  savingRing_->hide();
  row->addWidget(savingRing_);
  bar_->raise();
}

// The bar lies over the video and is in no layout, so it is stretched to the page's width by hand
// and raised above the body again.
void VideoPreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  bar_->setGeometry(0, 0, width(), bar_->sizeHint().height());
  bar_->raise();
}

QString VideoPreview::stallText() const { return area_->stallText(); }

void VideoPreview::render() {
  savingRing_->setVisible(saving_);
  saveButton_->setVisible(!saving_);
  saveButton_->setEnabled(!saving_);
  // The error comes first because a player that failed to start stays in player_ until retry() or
  // the destructor removes it.
  if (error_) {
    errorLabel_->setText(*error_);
    body_->setCurrentIndex(0);
    return;
  }
  const VideoPlayerValue v = player_ ? player_->value() : VideoPlayerValue{};
  // ready_ turns true only after the first play() call, so `changed` signals during loading leave
  // the loading page up.
  if (!ready_ || !player_ || !v.initialized) {
    body_->setCurrentWidget(loadingPage_);
    return;
  }
  body_->setCurrentWidget(area_);
  area_->showValue(v, stalled_, watch_.wantsToPlay);
}

// Connects the engine before it is initialised, so no later `changed` is missed. The connection is
// kept so that retry() and releasePlayer() can cut exactly this one.
void VideoPreview::adoptPlayer(VideoPlayerEngine* player) {
  player_ = player;
  playerChanged_ = connect(player_, &VideoPlayerEngine::changed, this, &VideoPreview::render);
  area_->setView(player_->createView(area_));
  area_->setAspect(16.0 / 9.0);
}

void VideoPreview::releasePlayer() {
  // The limit's callback holds a bare pointer to the player, so it must be stopped before the
  // player is deleted.
  stallTimer_.stop();
  initLimit_.stop();
  if (!player_) return;
  // Cut first: stopping the engine can emit `changed`, which would call render() on a page being
  // taken down.
  disconnect(playerChanged_);
  VideoPlayerEngine* old = player_;
  player_ = nullptr;
  old->dispose();
  area_->setView(nullptr);
  old->deleteLater();
}

// Takes the page from nothing to a playing video, or to the error page. Each failure that throws,
// the time limit included, ends in the one catch below.
QCoro::Task<> VideoPreview::initPlayer() {
  QPointer<VideoPreview> self(this);
  const QString source = url_;
  const QString name = name_;
  VideoPlayerEngine* player = nullptr;
  try {
    player = co_await createController(source, name);
    // The page was closed while the source was being fetched; nobody else knows this player yet,
    // so it is disposed of here.
    if (!self) {
      player->dispose();
      player->deleteLater();
      co_return;
    }
    adoptPlayer(player);
    // Abandoning makes the initialize() awaited below throw, so a load that takes too long is
    // shown like any other failure.
    initLimit_.start(kInitLimitMs, [player] {
      player->abandonInitialization(QStringLiteral("initialisation took longer than 45 s"));
    });
    co_await player->initialize();
    // Checked before the limit is stopped: after a retry the timer belongs to the newer attempt.
    if (!self || self->player_ != player) co_return;
    initLimit_.stop();
    stallTimer_.start(kStallTickMs, [this] { checkStall(); }, true);
    // Set before play() is awaited, so a stall check that runs meanwhile already counts playback
    // as wanted.
    watch_.wantsToPlay = true;
    co_await player->play();
    if (!self || self->player_ != player) co_return;
    ready_ = true;
    render();
  } catch (const std::exception& e) {
    logDebug(QStringLiteral("[VideoPreview] init failed: ") + QString::fromUtf8(e.what()) + QLatin1Char('\n'),
             {.showStack = true});
    // With no player yet, creating it failed. Otherwise the error counts only if this player is
    // still the page's; one that retry() replaced must not put its error over the new attempt.
    if (self && (!player || self->player_ == player)) {
      error_ = textOf("Failed to play video");
      render();
    }
  }
}

// Static, with its arguments by value, so it can finish after the page is gone. An empty copy path
// means the address itself is streamed.
QCoro::Task<VideoPlayerEngine*> VideoPreview::createController(QString source, QString name) {
  source = source.trimmed();
  if (video_preview::isRemote(source)) {
    const QString copy = co_await resolveNetworkToFile(source, name);
    if (!copy.isEmpty()) co_return VideoPlayerEngine::factory()(QUrl::fromLocalFile(copy));
    co_return VideoPlayerEngine::factory()(QUrl(source));
  }
  co_return VideoPlayerEngine::factory()(QUrl::fromLocalFile(video_preview::localPath(source)));
}

namespace {

// The player reads files: bytes of the shared media cache are written beside the temporary copies, whole or
// not at all.
bool writeVideoPreviewCopy(const QString& path, const QByteArray& bytes) {
  // An empty file would be no use: resolveNetworkToFile() accepts an existing copy only when its
  // size is above 0.
  if (bytes.isEmpty()) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // After a short write commit() is not reached, and QSaveFile then drops its temporary file and
  // leaves `path` as it was.
  return file.write(bytes) == bytes.size() && file.commit();
}

}  // namespace

// Tries the cheapest source first: a copy from an earlier opening, then the media cache, then a
// download. A failed cache write falls through to the download.
QCoro::Task<QString> VideoPreview::resolveNetworkToFile(QString url, QString name) {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
  const QString path = QDir(folder).filePath(video_preview::temporaryCopyName(url, name));
  const QFileInfo existing(path);
  if (existing.exists() && existing.size() > 0) co_return path;
  // A video the shared media cache already holds (shown in a message, say) is taken from there. The cache
  // is not asked to download: it keeps what it fetches in memory, and a recording is too large for that.
  if (const std::optional<QByteArray> cached = MediaFetcher::instance().cached(url)) {
    if (writeVideoPreviewCopy(path, *cached)) co_return path;
    logDebug(QStringLiteral("[VideoPreview] cache lookup failed: the cached copy could not be written"), {.showStack = false});
  }
  const MediaFileDownload::Result result = co_await MediaFileDownload::toFile(url, path);
  if (result.ok) co_return path;
  // An HTTP status outside 200 to 299, such as 404, is logged by its number; otherwise the
  // result's own error text says more.
  if (result.status != 0 && (result.status < 200 || result.status > 299))
    logDebug(QStringLiteral("[VideoPreview] http download failed: ") + QString::number(result.status), {.showStack = false});
  else
    logDebug(QStringLiteral("[VideoPreview] temp download failed: ") + result.error, {.showStack = false});
  co_return QString();
}

// One tick of stallTimer_: asks watch_ whether playback stands still and calls play() again when
// it says so.
void VideoPreview::checkStall() {
  if (!player_) return;
  const VideoPlayerValue v = player_->value();
  if (!v.initialized) return;
  // Read before check(), which clears the wish at the end of the video; the comparison below then
  // sees the change.
  const bool wanted = watch_.wantsToPlay;
  const video_preview::StallWatch::Check check = watch_.check(v, Clock::current().elapsedMs());
  if (check.resume) player_->play();
  // While stalled the buffered share moves on; at the end the play symbol comes back.
  const bool changed = check.stalled != stalled_ || check.stalled || wanted != watch_.wantsToPlay;
  stalled_ = check.stalled;
  if (changed) render();
}

QCoro::Task<> VideoPreview::togglePlay() {
  if (!player_ || !player_->value().initialized) co_return;
  QPointer<VideoPreview> self(this);
  VideoPlayerEngine* player = player_;
  if (watch_.wantsToPlay) {
    // Cleared before the pause is awaited, or a stall check in between could take the still
    // picture for a stall and resume it.
    watch_.wantsToPlay = false;
    stalled_ = false;
    render();
    co_await player->pause();
    co_return;
  }
  const VideoPlayerValue v = player->value();
  // At the end, play starts over: with 60000 of 60000 ms played it first seeks to 0.
  if (v.durationMs > 0 && v.positionMs >= v.durationMs) co_await player->seekTo(0);
  // The page may have closed or changed its player during the seek.
  if (!self || self->player_ != player) co_return;
  // Gives playback a fresh 900 ms to start moving. Without it, a pause of 50 s would count as 50 s
  // of standing still and show the stall label at once.
  watch_.lastMovementMs = Clock::current().elapsedMs();
  watch_.wantsToPlay = true;
  render();
  co_await player->play();
}

QCoro::Task<> VideoPreview::retry() {
  QPointer<VideoPreview> self(this);
  VideoPlayerEngine* old = player_;
  // Cleared before any wait, so an initPlayer() still waiting on the old player finds that it no
  // longer matches and gives up.
  player_ = nullptr;
  stallTimer_.stop();
  initLimit_.stop();
  watch_.reset();
  if (old) disconnect(playerChanged_);
  error_.reset();
  ready_ = false;
  stalled_ = false;
  render();
  if (old) {
    co_await old->dispose();
    if (self) self->area_->setView(nullptr);
    // Runs even when the page is gone, as player_ no longer points to the old player and the
    // destructor cannot delete it.
    old->deleteLater();
  }
  if (self) initPlayer();
}

QCoro::Task<> VideoPreview::download() {
  // One save at a time; a second call while one runs does nothing.
  if (saving_) co_return;
  QPointer<VideoPreview> self(this);
  saving_ = true;
  render();
  // Copied because the page, and url_ with it, may be gone before the save ends.
  const QString source = url_.trimmed();
  const QString name = name_;
  QString saved;
  bool failed = false;
  try {
    if (video_preview::isRemote(source)) saved = co_await MediaSaveUtils::downloadVideo(name, source);
    else saved = co_await MediaSaveUtils::saveVideo(name, source);
  } catch (const std::exception& e) {
    logDebug(QStringLiteral("[VideoPreview] save failed: ") + QString::fromUtf8(e.what()), {.showStack = false});
    failed = true;
  }
  // A failure is reported even after the page has closed, a success only while it is open.
  if (failed)
    Toast::error(textOf("Failed to download video"));
  else if (self)
    Toast::success(textOf("Video saved"), saved, 5000);
  if (self) {
    saving_ = false;
    render();
  }
}

void VideoPreview::openInBrowser() { LauncherUtil::link(url_.trimmed()); }

void VideoPreview::seekToFraction(double fraction) {
  if (!player_) return;
  const qint64 duration = player_->value().durationMs;
  // Without a known duration a fraction has no position. With 80000 ms, 0.25 seeks to 20000 ms;
  // fractions outside 0 to 1 are held to the ends.
  if (duration <= 0) return;
  player_->seekTo(std::llround(std::clamp(fraction, 0.0, 1.0) * double(duration)));
}

}  // namespace tolvane

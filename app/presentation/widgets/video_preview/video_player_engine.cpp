#include "presentation/widgets/video_preview/video_player_engine.h"

#include <QAudioOutput>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QMediaTimeRange>
#include <QVideoSink>
#include <QPainter>
#include <QVideoFrame>

#include <stdexcept>

#include "services/media/media_signal.h"

namespace tolvane {

namespace {

// Paints the latest frame of a sink, letterboxed on black. Qt's own video widget keeps a window of its own
// whose drawing surface is never freed, one per player the program opens.
class VideoFrameView final : public QWidget {
 public:
  VideoFrameView(QVideoSink* sink, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    connectVideoFrames(sink, this, [this](const QVideoFrame& frame) {
      frame_ = frame;
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!frame_.isValid()) return;
    QVideoFrame::PaintOptions options;
    options.aspectRatioMode = Qt::KeepAspectRatio;
    options.backgroundColor = Qt::black;
    frame_.paint(&painter, QRectF(rect()), options);
  }

 private:
  QVideoFrame frame_;
};

}  // namespace

VideoPlayerEngine::Factory& VideoPlayerEngine::factory() {
  static Factory make = [](const QUrl& source) -> VideoPlayerEngine* { return new QtVideoPlayerEngine(source); };
  return make;
}

QCoro::Task<> VideoPlayerEngine::initialize() {
  if (!begun_) {
    begun_ = true;
    beginInitialization();
  }
  const Completion done = initialized_;
  const QString error = (co_await done).toString();
  if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
}

void VideoPlayerEngine::abandonInitialization(const QString& reason) { initialized_.complete(reason); }

void VideoPlayerEngine::initializationDone(const QString& error) { initialized_.complete(error); }

QtVideoPlayerEngine::QtVideoPlayerEngine(const QUrl& source, QObject* parent)
    : VideoPlayerEngine(parent),
      source_(source),
      player_(new QMediaPlayer(this)),
      audio_(new QAudioOutput(this)),
      sink_(new QVideoSink(this)) {
  player_->setAudioOutput(audio_);
  player_->setVideoSink(sink_);
  // Queued: the sink announces a new size while it still holds its own lock, and a listener reading the
  // size back at once (value()) would wait on that lock forever.
  connectMediaSignal(sink_, "videoSizeChanged()", this, [this] { Q_EMIT changed(); }, Qt::QueuedConnection);
  const auto notify = [this] { Q_EMIT changed(); };
  for (const char* signal : {"positionChanged(qint64)", "durationChanged(qint64)", "bufferProgressChanged(float)",
                             "playbackStateChanged(QMediaPlayer::PlaybackState)", "metaDataChanged()"})
    connectMediaSignal(player_, signal, this, notify);
  // The status and the error are read back from the player, which holds them before it announces them.
  connectMediaSignal(player_, "mediaStatusChanged(QMediaPlayer::MediaStatus)", this, [this] {
    const QMediaPlayer::MediaStatus status = player_->mediaStatus();
    if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia ||
        status == QMediaPlayer::BufferingMedia) {
      ready_ = true;
      initializationDone({});
    } else if (status == QMediaPlayer::InvalidMedia) {
      initializationDone(QStringLiteral("invalid media"));
    }
    Q_EMIT changed();
  });
  connectMediaSignal(player_, "errorOccurred(QMediaPlayer::Error,QString)", this, [this] {
    const QString text = player_->errorString();
    initializationDone(text.isEmpty() ? QStringLiteral("playback error") : text);
    Q_EMIT changed();
  });
}

QtVideoPlayerEngine::~QtVideoPlayerEngine() = default;

void QtVideoPlayerEngine::beginInitialization() {
  player_->setSource(source_);
  if (player_->mediaStatus() == QMediaPlayer::InvalidMedia || player_->error() != QMediaPlayer::NoError)
    initializationDone(player_->errorString().isEmpty() ? QStringLiteral("invalid media") : player_->errorString());
}

QCoro::Task<> QtVideoPlayerEngine::play() {
  player_->play();
  co_return;
}

QCoro::Task<> QtVideoPlayerEngine::pause() {
  player_->pause();
  co_return;
}

QCoro::Task<> QtVideoPlayerEngine::seekTo(qint64 positionMs) {
  player_->setPosition(positionMs);
  co_return;
}

QCoro::Task<> QtVideoPlayerEngine::dispose() {
  player_->stop();
  player_->setSource({});
  co_return;
}

VideoPlayerValue QtVideoPlayerEngine::value() const {
  VideoPlayerValue v;
  v.initialized = ready_;
  v.durationMs = player_->duration();
  v.positionMs = player_->position();
  v.completed = player_->mediaStatus() == QMediaPlayer::EndOfMedia;
  for (const QMediaTimeRange::Interval& i : player_->bufferedTimeRange().intervals())
    v.buffered.append({i.start(), i.end()});
  // A local file is all there; the engine reports no ranges for it.
  if (v.buffered.isEmpty() && source_.isLocalFile() && v.durationMs > 0) v.buffered.append({0, v.durationMs});
  QSize size = sink_->videoSize();
  if (size.isEmpty()) size = player_->metaData().value(QMediaMetaData::Resolution).toSize();
  if (!size.isEmpty()) v.aspectRatio = double(size.width()) / double(size.height());
  return v;
}

QWidget* QtVideoPlayerEngine::createView(QWidget* parent) { return new VideoFrameView(sink_, parent); }

}  // namespace tolvane

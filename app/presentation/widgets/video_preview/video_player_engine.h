#pragma once

// What the video player page needs of a playback engine, and the program's engine on Qt Multimedia. The page
// reads one value (initialised, duration, position, buffered ranges, completion, aspect ratio) after every
// `changed` signal and renders the current frame through the engine's view.

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

#include "core/async.h"

class QMediaPlayer;
class QAudioOutput;
class QVideoSink;
class QWidget;

namespace tolvane {

struct VideoRange {
  qint64 startMs = 0;
  qint64 endMs = 0;
  bool operator==(const VideoRange&) const = default;
};

struct VideoPlayerValue {
  bool initialized = false;
  qint64 durationMs = 0;
  qint64 positionMs = 0;
  QList<VideoRange> buffered;
  bool completed = false;
  // Width over height; 1 while the engine knows no size.
  double aspectRatio = 1.0;
};

class VideoPlayerEngine : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Completes when the media is ready to play; throws std::runtime_error when it cannot be played or when
  // `abandonInitialization` was called first.
  QCoro::Task<> initialize();
  // Ends a running or later initialisation with `reason` as its failure.
  void abandonInitialization(const QString& reason);

  virtual QCoro::Task<> play() = 0;
  virtual QCoro::Task<> pause() = 0;
  virtual QCoro::Task<> seekTo(qint64 positionMs) = 0;
  virtual QCoro::Task<> dispose() = 0;
  virtual VideoPlayerValue value() const = 0;
  // The widget that shows the current frame; owned by `parent`.
  virtual QWidget* createView(QWidget* parent) = 0;

  // Makes the engine for a local file or a web address; the program's is the Qt Multimedia one, tests may
  // put another in its place.
  using Factory = std::function<VideoPlayerEngine*(const QUrl& source)>;
  static Factory& factory();

 Q_SIGNALS:
  void changed();

 protected:
  // Starts loading; the engine reports the outcome through `initializationDone`.
  virtual void beginInitialization() = 0;
  // Empty `error` for success. Only the first report counts.
  void initializationDone(const QString& error);

 private:
  Completion initialized_;
  bool begun_ = false;
};

// Plays through QMediaPlayer with an audio output; its view paints the sink's frames itself.
class QtVideoPlayerEngine final : public VideoPlayerEngine {
  Q_OBJECT
 public:
  explicit QtVideoPlayerEngine(const QUrl& source, QObject* parent = nullptr);
  ~QtVideoPlayerEngine() override;

  QCoro::Task<> play() override;
  QCoro::Task<> pause() override;
  QCoro::Task<> seekTo(qint64 positionMs) override;
  QCoro::Task<> dispose() override;
  VideoPlayerValue value() const override;
  QWidget* createView(QWidget* parent) override;

  QMediaPlayer* player() const { return player_; }

 protected:
  void beginInitialization() override;

 private:
  QUrl source_;
  QMediaPlayer* player_;
  QAudioOutput* audio_;
  QVideoSink* sink_;
  bool ready_ = false;
};

}  // namespace tolvane

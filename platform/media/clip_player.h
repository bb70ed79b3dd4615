#pragma once

// Plays short 16-bit PCM clips (the microphone test's recording) on a chosen output, one clip at a time,
// on the clip workers (clip_workers.h): each polls for being superseded every 10 ms, so a new clip, a stop
// or the player's end silences the old one at once without blocking the Qt thread.

#include "platform/media/clip_workers.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace tolvane::media {

struct PcmClip {
  quint16 channels = 0;
  quint32 sampleRate = 0;
  QByteArray samples;  // interleaved 16-bit little-endian frames

  int blockAlign() const { return 2 * channels; }
};

class ClipPlayer : public QObject {
  Q_OBJECT
 public:
  explicit ClipPlayer(QObject* parent = nullptr);
  ~ClipPlayer() override;

  // Silences the current clip; it reports nothing.
  void stop();
  // Starts the clip on `device` (an output id of the media layer's device list; empty: the default
  // output) in place of the one that plays. Trailing bytes that do not fill a frame are not played. False
  // when no worker could be started.
  bool start(PcmClip clip, const QString& device);

  // Playback workers of the process that have not ended yet (a superseded one ends within one poll).
  static int liveWorkers() { return ClipWorkers::live(); }

 Q_SIGNALS:
  // The current clip came to its end, or the output refused it; never for a stopped or superseded clip.
  void finished();

 private:
  void render(const PcmClip& clip, const QString& device, quint32 generation);

  ClipWorkers workers_;
};

}  // namespace tolvane::media

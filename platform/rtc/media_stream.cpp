/*
 * Holds the switches of a track and the track list of a stream. Each setter stores the new value
 * before it emits its signal, so a listener can read it back from the track, and returns silently
 * when nothing changes.
 */
#include "platform/rtc/media_stream.h"

#include <algorithm>

#include "base/random.h"

namespace tolvane::rtc {

QString newMediaId() {
  return base::randomUuidText();
}

MediaStreamTrack::MediaStreamTrack(QString kind, Origin origin, QString label)
    : id_(newMediaId()), kind_(std::move(kind)), label_(std::move(label)), origin_(origin) {}

void MediaStreamTrack::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Q_EMIT enabledChanged(enabled);
}

// Ending is one way: nothing sets ended_ back, so endedChanged is emitted at most once.
void MediaStreamTrack::stop() {
  if (ended_) return;
  ended_ = true;
  Q_EMIT endedChanged();
}

void MediaStreamTrack::setVolume(double volume) {
  // Clamping comes before the comparison, so 12.0 on a track already at 10.0 emits nothing.
  volume = std::clamp(volume, 0.0, 10.0);
  if (qFuzzyCompare(volume_, volume)) return;
  volume_ = volume;
  Q_EMIT volumeChanged(volume);
}

void MediaStreamTrack::setOutput(std::optional<QString> deviceId) {
  if (output_ == deviceId) return;
  output_ = std::move(deviceId);
  Q_EMIT outputChanged();
}

void MediaStreamTrack::setVideoReceiver(std::shared_ptr<VideoFrameReceiver> receiver) {
  if (videoReceiver_ == receiver) return;
  videoReceiver_ = std::move(receiver);
  Q_EMIT videoReceiverChanged();
}

void MediaStreamTrack::setShownSize(QSize size) {
  // A size with an empty side becomes the one invalid QSize(), so going from 0x720 to 640x0 emits
  // nothing.
  if (size.width() <= 0 || size.height() <= 0) size = QSize();
  if (shownSize_ == size) return;
  shownSize_ = size;
  Q_EMIT shownSizeChanged();
}

MediaStream::MediaStream(QString id) : id_(id.isEmpty() ? newMediaId() : std::move(id)) {}

QList<TrackPtr> MediaStream::audioTracks() const {
  QList<TrackPtr> out;
  for (const auto& t : tracks_) {
    if (t->kind() == QLatin1String("audio")) out << t;
  }
  return out;
}

QList<TrackPtr> MediaStream::videoTracks() const {
  QList<TrackPtr> out;
  for (const auto& t : tracks_) {
    if (t->kind() == QLatin1String("video")) out << t;
  }
  return out;
}

void MediaStream::addTrack(const TrackPtr& track) {
  // Null and duplicate tracks are dropped, so users of the list can dereference its entries.
  if (track && !tracks_.contains(track)) tracks_ << track;
}

void MediaStream::removeTrack(const TrackPtr& track) {
  tracks_.removeAll(track);
}

}  // namespace tolvane::rtc

#pragma once

// Devices as a browser's navigator.mediaDevices shows them: the list of microphones, speakers and cameras, a
// notice when it changes (GStreamer's device monitor, so plugging a headset in shows up at once, and the sound
// server's own word on a new system default), capture with
// constraints, screen and window shares, and the chosen microphone and speaker that new captures and
// renderers use.

#include <qcoro/qcorotask.h>

#include <QList>
#include <QObject>
#include <QVariantMap>

#include "platform/rtc/media_stream.h"
#include "platform/rtc/rtc_types.h"

typedef struct _GstDeviceMonitor GstDeviceMonitor;

namespace tolvane::rtc {

class SoundServerWatch;

struct MediaDeviceInfo {
  QString deviceId;
  QString kind;  // "audioinput", "audiooutput" or "videoinput"
  QString label;
  QString groupId;
  bool isDefault = false;  // the system's default of its kind
  bool operator==(const MediaDeviceInfo&) const = default;
};

class MediaDevices : public QObject {
  Q_OBJECT
 public:
  static MediaDevices& instance();

  QList<MediaDeviceInfo> enumerateDevices();
  // {"audio": true | {"optional": [{"sourceId": id}], "deviceId": id, "echoCancellation": false, ...},
  //  "video": true | {"deviceId": id, "width": n, "height": n, "frameRate": n}}, where a number may also be
  // {"max"|"exact"|"ideal": n}, the first of these taken as the limit. A camera that is not there falls back to
  // the first one; without any camera, NotFoundError. With TOLVANE_VIDEO_TEST_SOURCE=1 in the environment the
  // video track shows a test pattern instead of a camera. The video track's source names what it captures (see LocalVideoPreview).
  QCoro::Task<StreamPtr> getUserMedia(QVariantMap constraints);
  // A screen share: {"screen": name or index} (an empty name: the whole display) or {"window": id} (a
  // number, or a string such as "0x2a00007"), as displaySources() lists them; at most 1920x1080 and 15
  // frames a second. NotFoundError for a screen or window that is not there.
  QCoro::Task<StreamPtr> getDisplayMedia(QVariantMap constraints);

  // The devices used when a capture or a renderer names none; empty: the system default. Throws
  // NotFoundError for an id that is not in the list.
  void selectAudioInput(const QString& deviceId);
  void selectAudioOutput(const QString& deviceId);
  const QString& selectedAudioInput() const { return input_; }
  const QString& selectedAudioOutput() const { return output_; }

 Q_SIGNALS:
  void deviceChange();

 private:
  MediaDevices();
  ~MediaDevices() override;
  void ensureMonitor();
  TrackPtr audioTrack(const QVariantMap& options);
  TrackPtr videoTrack(const QVariantMap& options);

  GstDeviceMonitor* monitor_ = nullptr;
  SoundServerWatch* watch_ = nullptr;  // a child
  bool listed_ = false;                // a list went out, with the defaults known then
  QString input_;
  QString output_;
};

// The invisible player of a call's remote audio: it plays the audio tracks of the stream it holds on
// the chosen output and nowhere else.
class RemoteAudioRenderer : public QObject {
  Q_OBJECT
 public:
  explicit RemoteAudioRenderer(QObject* parent = nullptr);
  ~RemoteAudioRenderer() override;

  const StreamPtr& srcObject() const { return stream_; }
  void setSrcObject(const StreamPtr& stream);
  // False when the device is unknown; the current output stays.
  bool setAudioOutput(const QString& deviceId);
  const QString& audioOutput() const { return output_; }

 private:
  void apply(bool playing);
  StreamPtr stream_;
  QString output_;
};

}  // namespace tolvane::rtc

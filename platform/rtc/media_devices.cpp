#include "platform/rtc/media_devices.h"

#include <gst/gst.h>

#include <cmath>

#include "platform/rtc/display_sources.h"
#include "platform/rtc/gst_support.h"
#include "platform/rtc/sound_server_watch.h"
#include "platform/rtc/video_capture_pipe.h"

namespace tolvane::rtc {

namespace {

// PulseAudio devices carry their own name, the one its elements take as "device".
QString deviceIdOf(GstDevice* device) {
  QString id;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name")) {
    gchar* name = nullptr;
    g_object_get(device, "internal-name", &name, nullptr);
    id = QString::fromUtf8(name);
    g_free(name);
  }
  if (id.isEmpty()) {
    if (GstStructure* props = gst_device_get_properties(device)) {
      id = QString::fromUtf8(gst_structure_get_string(props, "device.name"));
      gst_structure_free(props);
    }
  }
  return id;
}

bool isDefaultDevice(GstDevice* device) {
  gboolean isDefault = FALSE;
  if (GstStructure* props = gst_device_get_properties(device)) {
    if (!gst_structure_get_boolean(props, "is-default", &isDefault)) isDefault = FALSE;
    gst_structure_free(props);
  }
  return isDefault;
}

// A camera is known by its device file, which is what v4l2src takes.
QString cameraPathOf(GstDevice* device) {
  QString path;
  if (GstStructure* props = gst_device_get_properties(device)) {
    for (const char* key : {"device.path", "api.v4l2.path"}) {
      if (path.isEmpty()) path = QString::fromUtf8(gst_structure_get_string(props, key));
    }
    gst_structure_free(props);
  }
  return path;
}

bool truthy(const QVariant& v) {
  return v.isValid() && !v.isNull() && v.toBool();
}

bool requested(const QVariant& v) {
  return truthy(v) || v.typeId() == QMetaType::QVariantMap;
}

// A size or rate constraint: a number, or {"max"|"exact"|"ideal": number}; clamped to [floor, ceiling].
int limitOf(const QVariantMap& options, const char* key, int fallback, int floor, int ceiling) {
  QVariant v = options.value(QLatin1String(key));
  if (!v.isValid()) return fallback;
  if (v.typeId() == QMetaType::QVariantMap) {
    const QVariantMap m = v.toMap();
    for (const char* which : {"max", "exact", "ideal"}) {
      if (m.contains(QLatin1String(which))) {
        v = m.value(QLatin1String(which));
        break;
      }
    }
  }
  const bool number = v.typeId() == QMetaType::Int || v.typeId() == QMetaType::UInt ||
                      v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::ULongLong ||
                      v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
  const double n = v.toDouble();
  if (!number || !std::isfinite(n) || n <= 0) {
    throw RtcError(QStringLiteral("TypeError"), QStringLiteral("%1 must be a positive number").arg(QLatin1String(key)));
  }
  return std::clamp(static_cast<int>(n), floor, ceiling);
}

TrackPtr videoTrackFor(const VideoSourceChoice& choice, const QString& label) {
  auto track = std::make_shared<MediaStreamTrack>(QStringLiteral("video"), MediaStreamTrack::Origin::Local, label);
  track->setDeviceId(choice.device);
  track->setVideoSource(choice);
  return track;
}

// Opens the source once, so that a camera that is busy or a window that closed fails the request itself. The
// source is started and stopped: X capture keeps what it opened to be linked until it stops.
void checkOpens(const VideoSourceChoice& choice, const QString& failure) {
  QString error;
  if (choice.kind == VideoSourceChoice::Kind::Screen || choice.kind == VideoSourceChoice::Kind::Window) {
    // Through the captures that run: a screen already shared is not opened beside its running capture.
    if (!VideoCapturePipe::start(choice, [](GstSample*) {}, [](const QString&) {}, &error))
      throw RtcError(failure, error);
    return;
  }
  GstElement* bin = makeVideoSourceBin(choice, &error);
  if (!bin) throw RtcError(failure, error);
  gst_object_ref_sink(bin);
  const bool started = gst_element_set_state(bin, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
  gst_element_set_state(bin, GST_STATE_NULL);
  gst_object_unref(bin);
  if (!started) throw RtcError(failure, QStringLiteral("The video source could not start"));
}

}  // namespace

MediaDevices& MediaDevices::instance() {
  static MediaDevices* devices = new MediaDevices;  // lives as long as the process
  return *devices;
}

// GStreamer starts with the first use of the devices, not with this object: the program makes it while it
// composes itself, before its first frame, which must not wait for GStreamer's plugin registry.
MediaDevices::MediaDevices() = default;

MediaDevices::~MediaDevices() {
  if (monitor_) {
    gst_device_monitor_stop(monitor_);
    gst_object_unref(monitor_);
  }
}

void MediaDevices::ensureMonitor() {
  if (monitor_) return;
  ensureGstreamer();
  monitor_ = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor_, "Audio/Source", nullptr);
  gst_device_monitor_add_filter(monitor_, "Audio/Sink", nullptr);
  gst_device_monitor_add_filter(monitor_, "Video/Source", nullptr);
  GstBus* bus = gst_device_monitor_get_bus(monitor_);
  gst_bus_set_sync_handler(
      bus,
      [](GstBus*, GstMessage* message, gpointer data) -> GstBusSyncReply {
        const auto type = GST_MESSAGE_TYPE(message);
        if (type == GST_MESSAGE_DEVICE_ADDED || type == GST_MESSAGE_DEVICE_REMOVED ||
            type == GST_MESSAGE_DEVICE_CHANGED) {
          auto* self = static_cast<MediaDevices*>(data);
          postToQt(self, [self] { Q_EMIT self->deviceChange(); });
        }
        // Dropped here, so released here.
        gst_message_unref(message);
        return GST_BUS_DROP;
      },
      this, nullptr);
  gst_object_unref(bus);
  gst_device_monitor_start(monitor_);
  watch_ = new SoundServerWatch(this);
  connect(watch_, &SoundServerWatch::changed, this, [this] {
    if (listed_) Q_EMIT deviceChange();
  });
  watch_->start();
}

namespace {

// The sound server's defaults of now, where it has said and names a listed device; otherwise the flags the
// monitor's devices were made with.
void applyServerDefaults(QList<MediaDeviceInfo>& devices, const std::optional<QString>& source,
                         const std::optional<QString>& sink) {
  for (const auto& [kind, name] : {std::pair{QStringLiteral("audioinput"), source},
                                  std::pair{QStringLiteral("audiooutput"), sink}}) {
    if (!name || name->isEmpty()) continue;
    const bool listed = std::any_of(devices.begin(), devices.end(), [&](const MediaDeviceInfo& d) {
      return d.kind == kind && d.deviceId == *name;
    });
    if (!listed) continue;
    for (MediaDeviceInfo& d : devices)
      if (d.kind == kind) d.isDefault = d.deviceId == *name;
  }
}

}  // namespace

QList<MediaDeviceInfo> MediaDevices::enumerateDevices() {
  ensureMonitor();
  QList<MediaDeviceInfo> out;
  GList* devices = gst_device_monitor_get_devices(monitor_);
  for (GList* l = devices; l; l = l->next) {
    auto* device = GST_DEVICE(l->data);
    MediaDeviceInfo info;
    if (gst_device_has_classes(device, "Video/Source")) {
      info.kind = QStringLiteral("videoinput");
      info.deviceId = cameraPathOf(device);
    } else {
      info.kind =
          gst_device_has_classes(device, "Audio/Source") ? QStringLiteral("audioinput") : QStringLiteral("audiooutput");
      info.deviceId = deviceIdOf(device);
    }
    info.isDefault = isDefaultDevice(device);
    gchar* name = gst_device_get_display_name(device);
    info.label = QString::fromUtf8(name);
    g_free(name);
    if (!info.deviceId.isEmpty()) out << info;
  }
  g_list_free_full(devices, gst_object_unref);
  // The monitor lists newest first; the order people know is the order devices appeared.
  std::reverse(out.begin(), out.end());
  applyServerDefaults(out, watch_->defaultSource(), watch_->defaultSink());
  listed_ = true;
  return out;
}

QCoro::Task<StreamPtr> MediaDevices::getUserMedia(QVariantMap constraints) {
  const QVariant audio = constraints.value(QStringLiteral("audio"));
  const QVariant video = constraints.value(QStringLiteral("video"));
  if (!requested(audio) && !requested(video)) {
    throw RtcError(QStringLiteral("TypeError"), QStringLiteral("At least one of audio and video must be requested"));
  }
  auto stream = std::make_shared<MediaStream>();
  if (requested(audio)) stream->addTrack(audioTrack(audio.toMap()));
  if (requested(video)) stream->addTrack(videoTrack(video.toMap()));
  co_return stream;
}

TrackPtr MediaDevices::audioTrack(const QVariantMap& options) {
  QString wanted = options.value(QStringLiteral("deviceId")).toString();
  for (const QVariant& o : options.value(QStringLiteral("optional")).toList()) {
    const QString id = o.toMap().value(QStringLiteral("sourceId")).toString();
    if (!id.isEmpty()) wanted = id;
  }
  const QList<MediaDeviceInfo> devices = enumerateDevices();
  auto known = [&](const QString& id) {
    return std::any_of(devices.begin(), devices.end(), [&](const MediaDeviceInfo& d) {
      return d.kind == QLatin1String("audioinput") && d.deviceId == id;
    });
  };
  if (std::any_of(devices.begin(), devices.end(),
                  [](const MediaDeviceInfo& d) { return d.kind != QLatin1String("videoinput"); }) &&
      std::none_of(devices.begin(), devices.end(),
                   [](const MediaDeviceInfo& d) { return d.kind == QLatin1String("audioinput"); })) {
    throw RtcError(QStringLiteral("NotFoundError"), QStringLiteral("No microphone is available"));
  }
  // A device that went away falls back to the selected, then the default microphone, as "optional"
  // and "ideal" constraints do.
  QString device = known(wanted) ? wanted : (known(input_) ? input_ : QString());
  QString label;
  for (const auto& d : devices) {
    if (d.kind == QLatin1String("audioinput") && d.deviceId == device) label = d.label;
  }
  auto track = std::make_shared<MediaStreamTrack>(QStringLiteral("audio"), MediaStreamTrack::Origin::Local,
                                                  label.isEmpty() ? QStringLiteral("Default") : label);
  track->setDeviceId(device);
  AudioProcessing p;
  const auto flag = [&](const char* key, bool fallback) {
    const auto it = options.constFind(QLatin1String(key));
    return it == options.constEnd() ? fallback : it->toBool();
  };
  p.echoCancellation = flag("echoCancellation", true);
  p.noiseSuppression = flag("noiseSuppression", true);
  p.autoGainControl = flag("autoGainControl", true);
  track->setProcessing(p);
  return track;
}

TrackPtr MediaDevices::videoTrack(const QVariantMap& options) {
  VideoSourceChoice choice;
  choice.maxWidth = limitOf(options, "width", choice.maxWidth, 16, 3840);
  choice.maxHeight = limitOf(options, "height", choice.maxHeight, 16, 2160);
  choice.maxFps = limitOf(options, "frameRate", choice.maxFps, 1, 60);
  QList<MediaDeviceInfo> cameras = enumerateDevices();
  cameras.removeIf([](const MediaDeviceInfo& d) { return d.kind != QLatin1String("videoinput"); });
  // The test pattern only where the program is told to use it: a user without a camera gets a clear
  // failure, not bars sent as their picture.
  if (qEnvironmentVariableIntValue("TOLVANE_VIDEO_TEST_SOURCE") == 1) {
    choice.kind = VideoSourceChoice::Kind::TestPattern;
    return videoTrackFor(choice, QStringLiteral("Test pattern"));
  }
  if (cameras.isEmpty()) throw RtcError(QStringLiteral("NotFoundError"), QStringLiteral("No camera is available"));
  // As with microphones, a camera that went away gives way to one that is there.
  const QString wanted = options.value(QStringLiteral("deviceId")).toString();
  const auto it = std::find_if(cameras.begin(), cameras.end(), [&](const MediaDeviceInfo& d) { return d.deviceId == wanted; });
  const MediaDeviceInfo& camera = it != cameras.end() ? *it : cameras.first();
  choice.kind = VideoSourceChoice::Kind::Camera;
  choice.device = camera.deviceId;
  checkOpens(choice, QStringLiteral("NotReadableError"));
  return videoTrackFor(choice, camera.label);
}

QCoro::Task<StreamPtr> MediaDevices::getDisplayMedia(QVariantMap constraints) {
  VideoSourceChoice choice;
  choice.maxWidth = 1920;
  choice.maxHeight = 1080;
  choice.maxFps = 15;
  QString label;
  if (constraints.contains(QStringLiteral("screen"))) {
    choice.kind = VideoSourceChoice::Kind::Screen;
    choice.device = constraints.value(QStringLiteral("screen")).toString();
    label = choice.device.isEmpty() ? QStringLiteral("Screen") : choice.device;
  } else if (constraints.contains(QStringLiteral("window"))) {
    const QVariant window = constraints.value(QStringLiteral("window"));
    bool ok = false;
    choice.kind = VideoSourceChoice::Kind::Window;
    choice.window = window.typeId() == QMetaType::QString ? window.toString().toULongLong(&ok, 0)
                                                          : window.toULongLong(&ok);
    if (!ok || choice.window == 0) throw RtcError(QStringLiteral("TypeError"), QStringLiteral("window must be a window id"));
    label = QStringLiteral("Window");
    for (const DisplaySource& s : displaySources()) {
      if (s.kind == DisplaySource::Kind::Window && s.window == choice.window) label = s.name;
    }
  } else {
    throw RtcError(QStringLiteral("TypeError"), QStringLiteral("A screen or a window must be named"));
  }
  checkOpens(choice, QStringLiteral("NotFoundError"));
  auto stream = std::make_shared<MediaStream>();
  stream->addTrack(videoTrackFor(choice, label));
  co_return stream;
}

void MediaDevices::selectAudioInput(const QString& deviceId) {
  if (!deviceId.isEmpty()) {
    const auto devices = enumerateDevices();
    if (std::none_of(devices.begin(), devices.end(), [&](const MediaDeviceInfo& d) {
          return d.kind == QLatin1String("audioinput") && d.deviceId == deviceId;
        })) {
      throw RtcError(QStringLiteral("NotFoundError"), QStringLiteral("No microphone with id ") + deviceId);
    }
  }
  input_ = deviceId;
}

void MediaDevices::selectAudioOutput(const QString& deviceId) {
  if (!deviceId.isEmpty()) {
    const auto devices = enumerateDevices();
    if (std::none_of(devices.begin(), devices.end(), [&](const MediaDeviceInfo& d) {
          return d.kind == QLatin1String("audiooutput") && d.deviceId == deviceId;
        })) {
      throw RtcError(QStringLiteral("NotFoundError"), QStringLiteral("No speaker with id ") + deviceId);
    }
  }
  output_ = deviceId;
}

RemoteAudioRenderer::RemoteAudioRenderer(QObject* parent) : QObject(parent) {}

RemoteAudioRenderer::~RemoteAudioRenderer() {
  apply(false);
}

void RemoteAudioRenderer::setSrcObject(const StreamPtr& stream) {
  if (stream_ == stream) return;
  apply(false);
  stream_ = stream;
  apply(true);
}

bool RemoteAudioRenderer::setAudioOutput(const QString& deviceId) {
  if (!deviceId.isEmpty()) {
    const auto devices = MediaDevices::instance().enumerateDevices();
    if (std::none_of(devices.begin(), devices.end(), [&](const MediaDeviceInfo& d) {
          return d.kind == QLatin1String("audiooutput") && d.deviceId == deviceId;
        })) {
      return false;
    }
  }
  output_ = deviceId;
  apply(true);
  return true;
}

void RemoteAudioRenderer::apply(bool playing) {
  if (!stream_) return;
  const QString device = output_.isEmpty() ? MediaDevices::instance().selectedAudioOutput() : output_;
  for (const auto& t : stream_->audioTracks()) t->setOutput(playing ? std::optional<QString>(device) : std::nullopt);
}

}  // namespace tolvane::rtc

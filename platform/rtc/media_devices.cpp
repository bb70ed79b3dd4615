#include "platform/rtc/media_devices.h"

#include <gst/gst.h>

#include "platform/rtc/gst_support.h"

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

bool truthy(const QVariant& v) {
  return v.isValid() && !v.isNull() && v.toBool();
}

}  // namespace

MediaDevices& MediaDevices::instance() {
  static MediaDevices* devices = new MediaDevices;  // lives as long as the process
  return *devices;
}

MediaDevices::MediaDevices() {
  ensureGstreamer();
}

MediaDevices::~MediaDevices() {
  if (monitor_) {
    gst_device_monitor_stop(monitor_);
    gst_object_unref(monitor_);
  }
}

void MediaDevices::ensureMonitor() {
  if (monitor_) return;
  monitor_ = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor_, "Audio/Source", nullptr);
  gst_device_monitor_add_filter(monitor_, "Audio/Sink", nullptr);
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
}

QList<MediaDeviceInfo> MediaDevices::enumerateDevices() {
  ensureMonitor();
  QList<MediaDeviceInfo> out;
  GList* devices = gst_device_monitor_get_devices(monitor_);
  for (GList* l = devices; l; l = l->next) {
    auto* device = GST_DEVICE(l->data);
    MediaDeviceInfo info;
    info.kind =
        gst_device_has_classes(device, "Audio/Source") ? QStringLiteral("audioinput") : QStringLiteral("audiooutput");
    info.deviceId = deviceIdOf(device);
    info.isDefault = isDefaultDevice(device);
    gchar* name = gst_device_get_display_name(device);
    info.label = QString::fromUtf8(name);
    g_free(name);
    if (!info.deviceId.isEmpty()) out << info;
  }
  g_list_free_full(devices, gst_object_unref);
  // The monitor lists newest first; the order people know is the order devices appeared.
  std::reverse(out.begin(), out.end());
  return out;
}

QCoro::Task<StreamPtr> MediaDevices::getUserMedia(QVariantMap constraints) {
  const QVariant audio = constraints.value(QStringLiteral("audio"));
  const QVariant video = constraints.value(QStringLiteral("video"));
  if (truthy(video) || video.typeId() == QMetaType::QVariantMap) {
    throw RtcError(QStringLiteral("NotFoundError"), QStringLiteral("Requested device not found"));
  }
  if (!truthy(audio) && audio.typeId() != QMetaType::QVariantMap) {
    throw RtcError(QStringLiteral("TypeError"), QStringLiteral("At least one of audio and video must be requested"));
  }
  const QVariantMap options = audio.toMap();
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
  if (!devices.isEmpty() && std::none_of(devices.begin(), devices.end(), [](const MediaDeviceInfo& d) {
        return d.kind == QLatin1String("audioinput");
      })) {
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
  auto stream = std::make_shared<MediaStream>();
  stream->addTrack(track);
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

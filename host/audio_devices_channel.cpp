#include "host/audio_devices_channel.h"

#include <QVariantMap>
#include <algorithm>

#include "platform/media/pcm_wave.h"
#include "platform/rtc/media_devices.h"

namespace tolvane::host {
namespace {

const QString kInput = QStringLiteral("audioinput");

QString stringArgument(const QVariant& arguments, const char* key) {
  if (arguments.metaType().id() != QMetaType::QVariantMap) return {};
  const QVariant value = arguments.toMap().value(QLatin1String(key));
  return value.metaType().id() == QMetaType::QString ? value.toString() : QString();
}

bool isListed(const QString& deviceId) {
  const auto devices = rtc::MediaDevices::instance().enumerateDevices();
  return std::any_of(devices.begin(), devices.end(),
                     [&](const rtc::MediaDeviceInfo& d) { return d.deviceId == deviceId; });
}

}  // namespace

QVariantList listAudioDevices() {
  auto devices = rtc::MediaDevices::instance().enumerateDevices();
  std::stable_partition(devices.begin(), devices.end(), [](const rtc::MediaDeviceInfo& d) { return d.kind == kInput; });
  QVariantList out;
  for (const rtc::MediaDeviceInfo& d : devices) {
    if (d.deviceId.isEmpty() || d.label.isEmpty()) continue;
    out << QVariantMap{{QStringLiteral("id"), d.deviceId},    {QStringLiteral("label"), d.label},
                       {QStringLiteral("kind"), d.kind},      {QStringLiteral("isDefault"), d.isDefault},
                       {QStringLiteral("halId"), d.deviceId}, {QStringLiteral("manufacturer"), QString()}};
  }
  return out;
}

AudioDevicesChannel::AudioDevicesChannel(HostMethodChannel& channel) : channel_(channel) {
  channel_.setMethodCallHandler([this](const QString& method, const QVariant& arguments, MethodResult result) {
    handle(method, arguments, result);
  });
  QObject::connect(&player_, &media::ClipPlayer::finished,
                   [this] { channel_.invokeCallback(QStringLiteral("playbackFinished")); });
}

AudioDevicesChannel::~AudioDevicesChannel() {
  channel_.setMethodCallHandler({});
}

void AudioDevicesChannel::handle(const QString& method, const QVariant& arguments, const MethodResult& result) {
  if (method == QLatin1String("list")) {
    result.success(listAudioDevices());
  } else if (method == QLatin1String("play")) {
    if (play(stringArgument(arguments, "path"), stringArgument(arguments, "deviceId"))) {
      result.success();
    } else {
      result.error(QStringLiteral("playback_failed"), QStringLiteral("Selected speaker could not play the recording"));
    }
  } else if (method == QLatin1String("stop")) {
    player_.stop();
    result.success();
  } else {
    result.notImplemented();
  }
}

bool AudioDevicesChannel::play(const QString& path, const QString& deviceId) {
  // Without a file there is nothing to play instead: the current clip goes on.
  if (path.isEmpty()) return false;
  // From here on the current clip is over, whether or not the new one can start.
  player_.stop();
  std::optional<media::PcmClip> clip = media::loadPcmWave(path);
  if (!clip) return false;
  if (!deviceId.isEmpty() && !isListed(deviceId)) return false;
  return player_.start(std::move(*clip), deviceId);
}

}  // namespace tolvane::host

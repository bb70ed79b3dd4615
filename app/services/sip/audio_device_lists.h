#pragma once

// The rules that turn the host's endpoint list and the media engine's device list into the microphones and
// speakers people choose from: which entries are aliases of the default, how a label is cleaned, which engine
// id stands for a host endpoint, where a saved choice went when ids changed, and how a device is named.
// Pure functions over values, so each rule is tested on its own.

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

#include "platform/rtc/media_devices.h"

namespace tolvane {

// One device in the form the media engine enumerates it; the published lists use the same form, with
// `groupId` "default" marking the system's default of its kind (empty: not the default).
using AudioDevice = rtc::MediaDeviceInfo;

inline QString audioInputKind() { return QStringLiteral("audioinput"); }
inline QString audioOutputKind() { return QStringLiteral("audiooutput"); }

// One endpoint as the host's "list" reports it.
struct OsAudioDevice {
  QString id;
  QString label;
  QString kind;
  bool isDefault = false;
  QString halId;
  QString manufacturer;

  static OsAudioDevice fromMap(const QVariantMap& map);
};

// Both published lists and what was learnt about their devices while building them.
struct PublishedAudioDevices {
  QList<AudioDevice> inputs;
  QList<AudioDevice> outputs;
  QHash<QString, QString> webRtcIds;      // device key -> the engine's id for it
  QHash<QString, QString> halIds;         // device key -> the host's halId, where non-empty
  QHash<QString, QString> manufacturers;  // deviceId -> the host's manufacturer, where non-empty
};

namespace audio_devices {

QString deviceKey(const QString& kind, const QString& deviceId);
QString normaliseName(const QString& name);
QString cleanLabel(const QString& label);
bool isAlias(const AudioDevice& device);
QList<AudioDevice> ofKind(const QList<AudioDevice>& devices, const QString& kind);

// The list of one kind when the host reports nothing.
QList<AudioDevice> fromWebRtc(const QList<AudioDevice>& webRtc, const QString& kind);
// The engine's id for a host endpoint, among the engine's devices of the same kind.
QString resolveWebRtcId(const OsAudioDevice& os, const QList<AudioDevice>& webRtcOfKind);
PublishedAudioDevices publish(const QList<OsAudioDevice>& host, const QList<AudioDevice>& webRtc);

// Where a saved id now points: the id of a published device, or empty (the system default). An empty list
// or an empty saved id leaves it as it is.
QString migrateSaved(const QString& saved, const QString& kind, const QList<AudioDevice>& published,
                     const QList<AudioDevice>& webRtcOfKind, const QHash<QString, QString>& halIds);

std::optional<AudioDevice> preferredDefault(const QList<AudioDevice>& devices);
bool labelNamesDefault(const QString& label);
QString shortId(const QString& deviceId);
// `sameList`: the published list the device is in, for telling namesakes apart.
QString displayName(const AudioDevice& device, const QList<AudioDevice>& sameList,
                    const QHash<QString, QString>& manufacturers);

}  // namespace audio_devices
}  // namespace tolvane

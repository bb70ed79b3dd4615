/*
 * Builds the published microphone and speaker lists and answers questions about them without
 * keeping state. publish prefers the host's endpoints and ties each to an engine id through
 * resolveWebRtcId; with no host list it falls back to fromWebRtc, which folds the engine's default
 * aliases into the real devices. migrateSaved then carries an older choice over to the new list,
 * and preferredDefault and displayName serve the screens. Names are compared after cleanLabel and
 * normaliseName, so case, spacing and default prefixes do not matter.
 */
#include "services/sip/audio_device_lists.h"

#include <QRegularExpression>
#include <QSet>

namespace tolvane {

OsAudioDevice OsAudioDevice::fromMap(const QVariantMap& map) {
  // A missing or null entry becomes an empty string, which later steps read as not reported.
  const auto text = [&](const char* key) {
    const QVariant v = map.value(QLatin1String(key));
    return v.isValid() && !v.isNull() ? v.toString() : QString();
  };
  // Just a real boolean counts: the text "true" leaves the device unmarked.
  const QVariant isDefault = map.value(QStringLiteral("isDefault"));
  return {text("id"),
          text("label").trimmed(),
          text("kind"),
          isDefault.typeId() == QMetaType::Bool && isDefault.toBool(),
          text("halId"),
          text("manufacturer").trimmed()};
}

namespace audio_devices {
namespace {

const QString kDefaultId = QStringLiteral("default");

// "Default (USB Headset)": the sound server's alias of its default device, naming the real one.
const QRegularExpression& defaultAliasPattern() {
  static const QRegularExpression pattern(QStringLiteral("^default \\((.*)\\)$"),
                                          QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

// Keeps the first entry of each id in the list's order and drops entries without an id, which
// could not be selected.
QList<AudioDevice> firstOfEachId(const QList<AudioDevice>& devices) {
  QList<AudioDevice> out;
  QSet<QString> seen;
  for (const AudioDevice& d : devices) {
    if (d.deviceId.isEmpty() || seen.contains(d.deviceId)) continue;
    seen.insert(d.deviceId);
    out << d;
  }
  return out;
}

}  // namespace

// The kind is part of the key because a microphone and a speaker may share an id: "audioinput|7"
// and "audiooutput|7" stay apart.
QString deviceKey(const QString& kind, const QString& deviceId) { return kind + QLatin1Char('|') + deviceId; }

// Runs of inner spaces also shrink to one, so " USB  Headset " becomes "usb headset".
QString normaliseName(const QString& name) { return name.trimmed().toLower().simplified(); }

// Gives the real device's name: "Default (USB Headset)" becomes "USB Headset" and "Communications
// - Mic" becomes "Mic".
QString cleanLabel(const QString& label) {
  const QString trimmed = label.trimmed();
  const QRegularExpressionMatch alias = defaultAliasPattern().match(trimmed);
  if (alias.hasMatch()) return alias.captured(1).trimmed();
  const QString lower = trimmed.toLower();
  for (const char* prefix : {"default - ", "communications - ", "communication - "}) {
    const QLatin1String p(prefix);
    // The prefix is matched on the lower-case copy but cut from the original, which keeps the
    // name's own capitals.
    if (lower.startsWith(p)) return trimmed.mid(p.size()).trimmed();
  }
  return trimmed;
}

bool isAlias(const AudioDevice& device) {
  if (device.deviceId == kDefaultId) return true;
  const QString lower = device.label.trimmed().toLower();
  for (const char* prefix : {"default (", "default - ", "communication - ", "communications - "}) {
    if (lower.startsWith(QLatin1String(prefix))) return true;
  }
  return false;
}

QList<AudioDevice> ofKind(const QList<AudioDevice>& devices, const QString& kind) {
  QList<AudioDevice> out;
  for (const AudioDevice& d : devices)
    if (d.kind == kind) out << d;
  return out;
}

// Works in two passes: the first learns the default's name from an alias such as "Default (USB
// Headset)", the second leaves the aliases out and marks the device whose cleaned label has that
// name.
QList<AudioDevice> fromWebRtc(const QList<AudioDevice>& webRtc, const QString& kind) {
  const QList<AudioDevice> devices = firstOfEachId(ofKind(webRtc, kind));
  QString defaultName;
  for (const AudioDevice& d : devices) {
    const QRegularExpressionMatch m = defaultAliasPattern().match(d.label);
    if (m.hasMatch() && !m.captured(1).isEmpty()) defaultName = m.captured(1);
  }
  QList<AudioDevice> out;
  for (const AudioDevice& d : devices) {
    if (isAlias(d)) continue;
    const QString label = cleanLabel(d.label);
    const bool isDefault = !defaultName.isEmpty() && normaliseName(label) == normaliseName(defaultName);
    out << AudioDevice{d.deviceId, kind, label, isDefault ? kDefaultId : QString(), isDefault};
  }
  // When the alias was the sole trace of a device, it is published under the id "default" with the
  // real name, so the list is not left empty.
  if (out.isEmpty() && !defaultName.isEmpty()) out << AudioDevice{kDefaultId, kind, defaultName, kDefaultId, true};
  return out;
}

// Tries the surest match first: an equal id on a real entry, then an equal id on an alias, then an
// equal name on a real entry. Failing all three it returns the host's own halId, or its id when
// there is no halId, so the caller still has something to try.
QString resolveWebRtcId(const OsAudioDevice& os, const QList<AudioDevice>& webRtcOfKind) {
  const auto sameId = [&](const AudioDevice& d) {
    return !d.deviceId.isEmpty() && (d.deviceId == os.halId || d.deviceId == os.id);
  };
  for (const AudioDevice& d : webRtcOfKind)
    if (sameId(d) && !isAlias(d)) return d.deviceId;
  for (const AudioDevice& d : webRtcOfKind)
    if (sameId(d)) return d.deviceId;
  const QString name = normaliseName(os.label);
  for (const AudioDevice& d : webRtcOfKind)
    if (!isAlias(d) && normaliseName(cleanLabel(d.label)) == name) return d.deviceId;
  return os.halId.isEmpty() ? os.id : os.halId;
}

PublishedAudioDevices publish(const QList<OsAudioDevice>& host, const QList<AudioDevice>& webRtc) {
  PublishedAudioDevices out;
  if (!host.isEmpty()) {
    for (const OsAudioDevice& os : host) {
      // Endpoints that are neither microphone nor speaker would otherwise land among the outputs,
      // since the choice below tests for input alone.
      if (os.kind != audioInputKind() && os.kind != audioOutputKind()) continue;
      const AudioDevice device{os.id, os.kind, os.label, os.isDefault ? kDefaultId : QString(), os.isDefault};
      (os.kind == audioInputKind() ? out.inputs : out.outputs) << device;
      const QString key = deviceKey(os.kind, os.id);
      out.webRtcIds.insert(key, resolveWebRtcId(os, ofKind(webRtc, os.kind)));
      if (!os.halId.isEmpty()) out.halIds.insert(key, os.halId);
      if (!os.manufacturer.isEmpty()) out.manufacturers.insert(os.id, os.manufacturer);
    }
  } else {
    out.inputs = fromWebRtc(webRtc, audioInputKind());
    out.outputs = fromWebRtc(webRtc, audioOutputKind());
    // These devices came from the engine, so each id stands for itself.
    for (const QList<AudioDevice>* list : {&out.inputs, &out.outputs})
      for (const AudioDevice& d : *list) out.webRtcIds.insert(deviceKey(d.kind, d.deviceId), d.deviceId);
  }
  out.inputs = firstOfEachId(out.inputs);
  out.outputs = firstOfEachId(out.outputs);
  return out;
}

// Looks for the saved id among the published ids, then among the halIds, then through the name of
// the engine device that carried it. The last two need exactly one match: with two devices called
// "USB Headset" the answer is empty rather than a guess.
QString migrateSaved(const QString& saved, const QString& kind, const QList<AudioDevice>& published,
                     const QList<AudioDevice>& webRtcOfKind, const QHash<QString, QString>& halIds) {
  if (published.isEmpty() || saved.isEmpty()) return saved;
  // The alias id says no more than the system default, which is stored as empty.
  if (saved == kDefaultId) return {};
  for (const AudioDevice& d : published)
    if (d.deviceId == saved) return saved;
  QList<QString> byHal;
  for (const AudioDevice& d : published)
    if (halIds.value(deviceKey(kind, d.deviceId)) == saved) byHal << d.deviceId;
  if (byHal.size() == 1) return byHal.first();
  // A saved id that the engine no longer lists has no label to search by, so the choice falls back
  // to the system default.
  const auto engine = std::find_if(webRtcOfKind.begin(), webRtcOfKind.end(),
                                   [&](const AudioDevice& d) { return d.deviceId == saved; });
  if (engine == webRtcOfKind.end()) return {};
  const QString name = normaliseName(cleanLabel(engine->label));
  QList<QString> byName;
  for (const AudioDevice& d : published)
    if (normaliseName(d.label) == name) byName << d.deviceId;
  return byName.size() == 1 ? byName.first() : QString();
}

// The separator after the word matters: "Default - Mic" counts, "Defaults" does not.
bool labelNamesDefault(const QString& label) {
  const QString t = label.trimmed().toLower();
  return t == QLatin1String("default") || t.startsWith(QLatin1String("default ")) ||
         t.startsWith(QLatin1String("default-"));
}

// A device marked by its groupId beats one whose label sounds like a default, and the first in the
// list is the last resort. No value means the list is empty.
std::optional<AudioDevice> preferredDefault(const QList<AudioDevice>& devices) {
  for (const AudioDevice& d : devices)
    if (d.groupId == kDefaultId) return d;
  for (const AudioDevice& d : devices)
    if (labelNamesDefault(d.label)) return d;
  if (devices.isEmpty()) return std::nullopt;
  return devices.first();
}

QString shortId(const QString& deviceId) { return deviceId.size() > 4 ? deviceId.right(4) : deviceId; }

// Leaves a unique label alone and otherwise adds the first thing that helps: the maker when
// namesakes have different ones, the place in the list when short ids collide, else the short id.
// Two "USB Mic" entries with ids ending "a1b2" and "c3d4" become "USB Mic (a1b2)" and "USB Mic
// (c3d4)".
QString displayName(const AudioDevice& device, const QList<AudioDevice>& sameList,
                    const QHash<QString, QString>& manufacturers) {
  const QString label = device.label.trimmed();
  const QString withId = QStringLiteral(" (") + shortId(device.deviceId) + QLatin1Char(')');
  if (label.isEmpty())
    return (device.kind == audioOutputKind() ? QStringLiteral("Speaker") : QStringLiteral("Microphone")) + withId;
  QSet<QString> makers;
  QSet<QString> tails;
  int namesakes = 0;
  // This device's place among its namesakes, from 1, in the list's order.
  int place = 0;
  for (const AudioDevice& d : sameList) {
    if (d.label.trimmed() != label) continue;
    ++namesakes;
    if (d.deviceId == device.deviceId) place = namesakes;
    tails.insert(shortId(d.deviceId));
    const QString maker = manufacturers.value(d.deviceId).trimmed();
    if (!maker.isEmpty()) makers.insert(maker);
  }
  if (namesakes < 2) return label;
  const QString own = manufacturers.value(device.deviceId).trimmed();
  if (makers.size() > 1 && !own.isEmpty()) return label + QStringLiteral(" · ") + own;
  // Ids that end alike ("mic.monitor", "spk.monitor") tell nobody apart: the place in the list does.
  if (tails.size() < namesakes && place > 0) return label + QStringLiteral(" (") + QString::number(place) + QLatin1Char(')');
  return label + withId;
}

}  // namespace audio_devices
}  // namespace tolvane

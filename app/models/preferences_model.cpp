/*
 * Turns replies about account preferences into plain values and arranges the visible settings for
 * display. Small tolerant readers do the type checks, so a missing or wrongly typed member ends as
 * an empty or default value instead of an error. For display, rowsFor filters the parsed rows by
 * module and known key; both the section grouping and the list of renderable modules build on it,
 * so the two agree on what can be drawn.
 */
#include "models/preferences_model.h"

#include <algorithm>
#include <cmath>

namespace tolvane {
namespace {

// A non-object, a missing key and a value of another type all give the empty string, so callers
// cannot tell them apart.
QString text(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The static null makes it possible to return a reference when nothing is found. A found member is
// a reference into object, which must therefore outlive the result.
const Json& memberOrNull(const Json& object, const char* key) {
  static const Json null;
  if (!object.is_object()) return null;
  auto it = object.find(key);
  return it == object.end() ? null : *it;
}

// An integer kept, another number truncated, anything else parsed from its text form.
std::optional<qint64> asInt(const Json& value) {
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // Infinity and NaN have no defined integer conversion, so they count as no value.
    if (!std::isfinite(d)) return std::nullopt;
    // The cast drops the fraction toward zero: 7.9 gives 7 and -7.9 gives -7.
    return static_cast<qint64>(d);
  }
  // A string is read directly because dump would put quotes around it and "12" would no longer
  // parse. The dumped form of null, a boolean, an array or an object is not a decimal number, so
  // those end as no value.
  const QString form = value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
  bool ok = false;
  const qint64 v = form.toLongLong(&ok, 10);
  return ok ? std::optional<qint64>(v) : std::nullopt;
}

// Elements without an integer reading are dropped and the rest keep their order and duplicates:
// [1, "2", null, 3.7] gives 1, 2, 3.
QList<qint64> intList(const Json& value) {
  QList<qint64> out;
  if (!value.is_array()) return out;
  for (const Json& item : value) {
    if (auto v = asInt(item)) out << *v;
  }
  return out;
}

QStringList stringList(const Json& value) {
  QStringList out;
  if (!value.is_array()) return out;
  for (const Json& item : value) {
    if (!item.is_string()) continue;
    // Trimmed before the emptiness test, so an entry of nothing but spaces is dropped too.
    const QString t = QString::fromStdString(item.get<std::string>()).trimmed();
    if (!t.isEmpty()) out << t;
  }
  return out;
}

}  // namespace

std::optional<VoicemailGreeting> VoicemailGreeting::fromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  VoicemailGreeting g;
  g.url = text(json, "url");
  if (g.url.isEmpty()) return std::nullopt;
  g.filename = text(json, "filename");
  const Json& d = memberOrNull(json, "duration_seconds");
  // Only a JSON number sets the length; the text "75" leaves it unset, and clock then shows
  // "0:00".
  if (d.is_number()) g.durationSeconds = d.get<double>();
  return g;
}

QString VoicemailGreeting::clock() const {
  const double raw = durationSeconds.value_or(0.0);
  // A non-finite length becomes 0 first, since llround has no defined result for it. 75.4 rounds
  // to 75 and shows "1:15"; hours are not split off, so the upper limit of 86400 shows "1440:00".
  const qint64 total = std::clamp<qint64>(static_cast<qint64>(std::llround(std::isfinite(raw) ? raw : 0.0)), 0, 86400);
  return QString::number(total / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(total % 60, 2, 10, QLatin1Char('0'));
}

SavedPreferences SavedPreferences::fromJson(const Json& data) {
  SavedPreferences p;
  // The office sits beside "preferences" and not inside it, so it is read even when that object is
  // missing.
  p.officeId = asInt(memberOrNull(data, "office_id"));
  const Json& prefs = memberOrNull(data, "preferences");
  const Json empty = Json::object();
  const Json& from = prefs.is_object() ? prefs : empty;
  p.voicemailGreeting = VoicemailGreeting::fromJson(memberOrNull(from, "voicemail_greeting"));
  const Json& toText = memberOrNull(from, "voicemail_to_text");
  // The type test has to come first because get<bool> throws on another type; 1 or "true"
  // therefore reads as off.
  p.voicemailToText = toText.is_boolean() && toText.get<bool>();
  p.voicemailDistributionLists = intList(memberOrNull(from, "voicemail_distribution_lists"));
  p.voicemailShared = stringList(memberOrNull(from, "voicemail_shared"));
  return p;
}

SavedPreferences SavedPreferences::copyWith(bool voicemailToTextValue) const {
  SavedPreferences copy = *this;
  copy.voicemailToText = voicemailToTextValue;
  return copy;
}

VisibleSetting VisibleSetting::fromJson(const Json& json) {
  return {text(json, "module"), text(json, "section"), text(json, "setting_key"), text(json, "label")};
}

VisibleSettings VisibleSettings::fromJson(const Json& data) {
  VisibleSettings v;
  v.device = text(data, "device");
  const Json& modules = memberOrNull(data, "modules");
  if (modules.is_array()) {
    for (const Json& m : modules) {
      // Unlike stringList, this does not trim: a name must equal the module text of its rows
      // exactly to be matched in rowsFor.
      if (m.is_string() && !m.get<std::string>().empty()) v.modules << QString::fromStdString(m.get<std::string>());
    }
  }
  const Json& settings = memberOrNull(data, "settings");
  if (settings.is_array()) {
    for (const Json& s : settings) {
      // Rows with missing texts are kept with empty fields; rowsFor later passes over those whose
      // key is not known.
      if (s.is_object()) v.settings << VisibleSetting::fromJson(s);
    }
  }
  return v;
}

// Built once on the first call, so the returned reference stays valid. A key absent from this list
// hides its rows from the sections and can drop a whole module from renderableModules.
const QStringList& knownPreferenceSettingKeys() {
  static const QStringList keys{QStringLiteral("voicemail_greeting"),        QStringLiteral("voicemail_to_text"),
                                QStringLiteral("voicemail_distribution_lists"), QStringLiteral("voicemail_shared"),
                                QStringLiteral("audio_microphone_device"),  QStringLiteral("audio_speaker_device"),
                                QStringLiteral("audio_call_quality_test")};
  return keys;
}

QList<VisibleSetting> VisibleSettings::rowsFor(const QString& module) const {
  QList<VisibleSetting> rows;
  for (const auto& s : settings) {
    if (s.module == module && knownPreferenceSettingKeys().contains(s.settingKey)) rows << s;
  }
  return rows;
}

QStringList VisibleSettings::renderableModules() const {
  QStringList out;
  for (const QString& m : modules) {
    if (!rowsFor(m).isEmpty()) out << m;
  }
  return out;
}

QList<PreferenceSection> sectionsForModule(const VisibleSettings& settings, const QString& module) {
  QList<PreferenceSection> sections;
  for (const auto& row : settings.rowsFor(module)) {
    // Searches all sections so far, not just the last, so rows of one section merge even when they
    // are apart: sections A, B, A give A with two rows, then B with one.
    auto it = std::find_if(sections.begin(), sections.end(), [&](const PreferenceSection& s) { return s.name == row.section; });
    if (it == sections.end()) {
      sections.append({row.section, {row}});
    } else {
      it->settings << row;
    }
  }
  return sections;
}

VoicemailColleague VoicemailColleague::fromJson(const Json& json) {
  // An id that is missing or has no integer reading becomes 0.
  return {asInt(memberOrNull(json, "id")).value_or(0), text(json, "name"), text(json, "email"),
          text(json, "extension_route")};
}

}  // namespace tolvane

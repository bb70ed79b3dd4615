#pragma once

// The account preferences the backend keeps per organisation, what a desktop may show of them, and the
// grouping helpers of the preferences page.

#include "models/base_response_model.h"

#include <QList>
#include <QString>

#include <optional>

namespace tolvane {

struct VoicemailGreeting {
  QString filename;
  std::optional<double> durationSeconds;
  QString url;

  // None for a value that is not an object or has no non-empty "url".
  static std::optional<VoicemailGreeting> fromJson(const Json& json);
  // Minutes and zero-padded seconds of the rounded length, clamped to a day: "1:15".
  QString clock() const;
  bool operator==(const VoicemailGreeting&) const = default;
};

struct SavedPreferences {
  std::optional<qint64> officeId;
  std::optional<VoicemailGreeting> voicemailGreeting;
  bool voicemailToText = false;
  QList<qint64> voicemailDistributionLists;
  QStringList voicemailShared;

  static SavedPreferences fromJson(const Json& data);
  SavedPreferences copyWith(bool voicemailToTextValue) const;
  bool operator==(const SavedPreferences&) const = default;
};

struct VisibleSetting {
  QString module;
  QString section;
  QString settingKey;
  QString label;
  static VisibleSetting fromJson(const Json& json);
  bool operator==(const VisibleSetting&) const = default;
};

struct PreferenceSection {
  QString name;
  QList<VisibleSetting> settings;
};

struct VisibleSettings {
  QString device;
  QStringList modules;
  QList<VisibleSetting> settings;

  static VisibleSettings fromJson(const Json& data);
  // The module's rows whose key the page can draw, in reply order.
  QList<VisibleSetting> rowsFor(const QString& module) const;
  // The listed modules that have at least one drawable row, in reply order (duplicates kept).
  QStringList renderableModules() const;
  bool operator==(const VisibleSettings&) const = default;
};

struct VoicemailColleague {
  qint64 id = 0;
  QString name;
  QString email;
  QString extensionRoute;
  static VoicemailColleague fromJson(const Json& json);
  bool operator==(const VoicemailColleague&) const = default;
};

// The seven setting keys the preferences page can draw.
const QStringList& knownPreferenceSettingKeys();

// The module's drawable rows grouped by section, sections in order of first appearance.
QList<PreferenceSection> sectionsForModule(const VisibleSettings& settings, const QString& module);

}  // namespace tolvane

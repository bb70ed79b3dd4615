#pragma once

// The active account's preferences kept by the backend for its organisation: each operation is one REST
// call and each result a fresh record.

#include "models/preferences_model.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace tolvane {

class ApiDatasource;

class PreferencesService {
 public:
  static constexpr const char* preferencesDevice = "desktop";
  static constexpr qint64 kMaxGreetingBytes = 10 * 1024 * 1024;

  PreferencesService() = default;
  explicit PreferencesService(ApiDatasource* api) : api_(api) {}
  virtual ~PreferencesService() = default;
  static PreferencesService& instance();

  // The reads are virtual so that the page can be shown over canned answers where no backend runs.
  virtual QCoro::Task<SavedPreferences> fetchPreferences();
  virtual QCoro::Task<VisibleSettings> fetchVisibleSettings();
  virtual QCoro::Task<QList<VoicemailColleague>> fetchDistributionCandidates();
  QCoro::Task<SavedPreferences> patchPreferences(Json changes);
  QCoro::Task<SavedPreferences> deleteGreeting();
  // Refuses a missing file, one above 10 MiB or of another type before sending anything.
  QCoro::Task<SavedPreferences> uploadGreeting(QString path);

  // The content type for the path's extension; empty for one that is not accepted.
  static QString greetingContentType(const QString& path);
  // The file's own name: the path's last segment after either separator.
  static QString greetingFileName(const QString& path);

 private:
  ApiDatasource& api() const;
  ApiDatasource* api_ = nullptr;
};

}  // namespace tolvane

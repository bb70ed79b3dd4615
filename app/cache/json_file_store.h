#pragma once

// One JSON object kept in memory and mirrored to a file. Writes change memory at once; the file is saved
// shortly after, so a burst of writes costs one save. Every save replaces the file atomically (QSaveFile):
// a crash or a failed save leaves the previous file whole.

#include "cache/json_members.h"
#include "core/clock.h"
#include "models/base_response_model.h"

#include <QObject>
#include <QString>

#include <optional>
#include <string>

namespace tolvane {

class JsonFileStore : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kDefaultSaveDelayMs = 150;

  explicit JsonFileStore(QString path, qint64 saveDelayMs = kDefaultSaveDelayMs, QObject* parent = nullptr);
  ~JsonFileStore() override;

  // Reads the file once. A file that is not a JSON object is moved aside (".unreadable-<time>") and the
  // store starts empty, so nothing is lost and nothing is overwritten.
  void load();
  bool isLoaded() const { return loaded_; }

  std::optional<Json> read(const std::string& key) const;
  void write(const std::string& key, Json value);
  // True when the key was present.
  bool remove(const std::string& key);

  // Saves now when there are unsaved changes; returns false when the save failed (logged as a warning).
  bool flush();
  bool hasUnsavedChanges() const { return dirty_; }
  const QString& path() const { return path_; }
  // Number of file saves made so far (diagnostics for tests and benchmarks).
  int saveCount() const { return saves_; }

 private:
  void scheduleSave();
  void cancelScheduledSave();

  QString path_;
  qint64 saveDelayMs_;
  JsonMembers data_;
  bool loaded_ = false;
  bool dirty_ = false;
  int saves_ = 0;
  Clock* timerClock_ = nullptr;
  TimerId timer_ = 0;
};

}  // namespace tolvane

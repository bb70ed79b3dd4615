/*
 * Holds the members in memory and writes the whole object to the file after a delay, on an
 * explicit flush, at quit or on destruction. load() replaces the members, so it belongs before the
 * first write. Changes set dirty_ and arm one timer; flush() disarms it and clears dirty_ only
 * after a successful commit.
 */
#include "cache/json_file_store.h"

#include "core/clock.h"
#include "core/utils/app_logger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tolvane {

JsonFileStore::JsonFileStore(QString path, qint64 saveDelayMs, QObject* parent)
    : QObject(parent), path_(std::move(path)), saveDelayMs_(saveDelayMs) {
  if (auto* app = QCoreApplication::instance()) {
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { flush(); });
  }
}

JsonFileStore::~JsonFileStore() {
  // The timer's callback captures `this`, so it must not outlive the object.
  cancelScheduledSave();
  flush();
}

void JsonFileStore::load() {
  if (loaded_) return;
  // Set before anything can fail: later calls return at once and cannot replace members changed in
  // the meantime.
  loaded_ = true;
  QFile file(path_);
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly)) {
    logWarning(QStringLiteral("[Cache] Could not open the local store: ") + file.errorString(), {.showStack = false});
    return;
  }
  const QByteArray bytes = file.readAll();
  file.close();
  if (std::optional<JsonMembers> parsed = JsonMembers::parse(std::string_view(bytes.constData(), bytes.size()))) {
    data_ = std::move(*parsed);
    return;
  }
  const QString stem = path_ + QStringLiteral(".unreadable-") + QString::number(Clock::current().now().toMSecsSinceEpoch());
  QString aside = stem;
  // QFile::rename does not overwrite, so a taken name is followed by stem-1, then stem-2, until
  // one is free.
  for (int n = 1; QFile::exists(aside); ++n) aside = stem + QLatin1Char('-') + QString::number(n);
  if (!QFile::rename(path_, aside)) {
    // Never overwrite what could not be read: without a copy aside, stay in memory only.
    path_.clear();
    logWarning(QStringLiteral("[Cache] The local store is not readable and could not be moved aside; keeping it"),
               {.error = QStringLiteral("unreadable JSON"), .showStack = false});
    return;
  }
  logWarning(QStringLiteral("[Cache] The local store was not readable and was moved to ") + aside,
             {.error = QStringLiteral("unreadable JSON"), .showStack = false});
}

std::optional<Json> JsonFileStore::read(const std::string& key) const {
  const Json* value = data_.find(key);
  if (!value) return std::nullopt;
  return *value;
}

void JsonFileStore::write(const std::string& key, Json value) {
  data_.set(key, std::move(value));
  dirty_ = true;
  scheduleSave();
}

bool JsonFileStore::remove(const std::string& key) {
  if (!data_.erase(key)) return false;
  dirty_ = true;
  scheduleSave();
  return true;
}

void JsonFileStore::scheduleSave() {
  // A running timer is not restarted: with a 150 ms delay, writes at 0, 50 and 140 ms share the
  // save at 150, and steady writing cannot postpone it.
  if (timer_ != 0) return;
  // Remembered so that the cancel reaches the clock that issued the id, even if the current clock
  // changes.
  timerClock_ = &Clock::current();
  timer_ = timerClock_->schedule(saveDelayMs_, [this] {
    // Cleared first, or flush() would try to cancel the timer that has just fired.
    timer_ = 0;
    timerClock_ = nullptr;
    flush();
  });
}

void JsonFileStore::cancelScheduledSave() {
  if (timer_ != 0 && timerClock_) timerClock_->cancel(timer_);
  timer_ = 0;
  timerClock_ = nullptr;
}

bool JsonFileStore::flush() {
  cancelScheduledSave();
  if (!dirty_) return true;
  // load() empties the path when an unreadable file could not be moved aside; changes then stay
  // unsaved.
  if (path_.isEmpty()) return false;
  QDir().mkpath(QFileInfo(path_).absolutePath());
  QSaveFile file(path_);
  const std::string text = data_.dump();
  bool ok = file.open(QIODevice::WriteOnly);
  if (ok) {
    // Access is narrowed to the owner before any content is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write counts as a failure, so a truncated text is never committed.
    ok = file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
  }
  if (ok) ok = file.commit();
  if (!ok) {
    // Memory stays ahead of the file; the next change or the next flush tries again.
    logWarning(QStringLiteral("[Cache] Could not save the local store"),
               {.error = file.errorString(), .showStack = false});
    if (file.isOpen()) file.cancelWriting();
    return false;
  }
  dirty_ = false;
  ++saves_;
  return true;
}

}  // namespace tolvane

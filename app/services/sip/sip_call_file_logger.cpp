/*
 * Stamps text lines with the local time, holds them in memory and appends them to a dated file.
 * start() has to run first, because log() drops lines while enabled_ is false. The call,
 * registration and transport methods build one line each and pass it to log(), which queues it and
 * posts drainBatch() to the event loop. draining_ marks that a drain is posted or running, so that
 * one chain of batches works through the queue at a time. Tests can replace the folder and the
 * appender.
 */
#include "services/sip/sip_call_file_logger.h"

#include "core/clock.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>

namespace tolvane {
namespace {

const char* operatingSystemName() {
#if defined(Q_OS_WIN)
  return "windows";
#elif defined(Q_OS_MACOS)
  return "macos";
#else
  return "linux";
#endif
}

bool appendToFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  const bool written = file.write(bytes) == bytes.size();
  // flush() stands first so that it runs even after a short write; bytes that did get through
  // still reach the file.
  return file.flush() && written;
}

QDateTime localNow() { return Clock::current().now().toLocalTime(); }

QString nonEmpty(const std::optional<QString>& value) { return value.value_or(QString()); }

}  // namespace

SipCallFileLogger::SipCallFileLogger()
    : SipCallFileLogger(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation), appendToFile) {}

SipCallFileLogger::SipCallFileLogger(QString baseFolder, Appender appender)
    : baseFolder_(std::move(baseFolder)), appender_(std::move(appender)) {}

SipCallFileLogger& SipCallFileLogger::instance() { return Registry::instance().service<SipCallFileLogger>(); }

QString SipCallFileLogger::fileNameFor(const QDate& day) {
  return QStringLiteral("sip_calls_") + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
}

// started_ is set before the checks, so a failed start is not tried again: enabled_ goes back to
// false and later lines are dropped.
QCoro::Task<> SipCallFileLogger::start() {
  if (started_) co_return;
  started_ = true;
  enabled_ = true;
  if (baseFolder_.isEmpty()) {
    enabled_ = false;
    logError(QStringLiteral("[SipCallFileLogger] Failed to start: no application data folder"), {.showStack = false});
    co_return;
  }
  const QString folder = baseFolder_ + QStringLiteral("/sip_logs");
  if (!QDir().mkpath(folder)) {
    enabled_ = false;
    logError(QStringLiteral("[SipCallFileLogger] Failed to start: cannot create ") + folder, {.showStack = false});
    co_return;
  }
  // Set before the next two calls: deleteExpiredFiles dereferences folder_, and chooseTodaysFile
  // does nothing without it.
  folder_ = folder;
  deleteExpiredFiles(localNow().date());
  chooseTodaysFile();
  if (file_) {
    logInfo(QStringLiteral("[SipCallFileLogger] Writing SIP call logs to: ") + *file_);
    log(QStringLiteral("=== SIP call file logger started (%1) ===").arg(QLatin1String(operatingSystemName())));
    log(QStringLiteral("log_file=") + *file_);
  }
}

// Only files of this logger's own name pattern whose day lies before the retention are removed.
void SipCallFileLogger::deleteExpiredFiles(const QDate& today) {
  // Stricter than the wildcard below, which would also let "sip_calls_old.log" through.
  static const QRegularExpression pattern(QStringLiteral("^sip_calls_(\\d{4}-\\d{2}-\\d{2})\\.log$"));
  // With 14 days kept and today 2024-03-20, the oldest day kept is 2024-03-06: that day's file
  // stays and the one of 2024-03-05 goes.
  const QDate oldestKept = today.addDays(-kRetentionDays);
  QDir dir(*folder_);
  for (const QString& name : dir.entryList({QStringLiteral("sip_calls_*.log")}, QDir::Files)) {
    const auto match = pattern.match(name);
    if (!match.hasMatch()) continue;
    const QDate day = QDate::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd"));
    // A name can fit the pattern without being a date, such as month 13; such a file is left in
    // place.
    if (day.isValid() && day < oldestKept) dir.remove(name);
  }
}

void SipCallFileLogger::chooseTodaysFile() {
  if (!folder_) return;
  const QString day = localNow().date().toString(QStringLiteral("yyyy-MM-dd"));
  // Cheap enough to call for every batch: the path is rebuilt just when the local day has changed
  // or no file is chosen yet.
  if (day_ == day && file_) return;
  day_ = day;
  file_ = *folder_ + QStringLiteral("/sip_calls_") + day + QStringLiteral(".log");
}

void SipCallFileLogger::log(const QString& text) {
  if (!enabled_) return;
  while (static_cast<int>(queue_.size()) >= kMaxQueued) queue_.pop_front();
  // The stamp is taken when the line is queued. A line stamped 23:59:59.900 and written after
  // midnight therefore stands in the next day's file.
  const QString time = localNow().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  queue_.push_back(QLatin1Char('[') + time + QStringLiteral("] ") + text);
  scheduleDrain();
}

void SipCallFileLogger::logCall(qint64 accountUserId, const std::optional<QString>& callId,
                                const std::optional<QString>& cause, const QString& direction,
                                const std::optional<QString>& remoteName, const std::optional<QString>& remoteNumber,
                                bool secondaryLeg, const QString& stackCallState) {
  // Both strings go in through one arg() call, so a "%3" inside the state text is not taken for a
  // placeholder.
  QString line = QStringLiteral("account=%1 state=%2 dir=%3").arg(accountUserId).arg(stackCallState, direction);
  // An absent value and an empty one are treated alike: the field is left out rather than written
  // with nothing after "=".
  if (!nonEmpty(callId).isEmpty()) line += QStringLiteral(" call_id=") + *callId;
  if (secondaryLeg) line += QStringLiteral(" leg=secondary");
  if (!nonEmpty(remoteNumber).isEmpty()) line += QStringLiteral(" remote=") + *remoteNumber;
  if (!nonEmpty(remoteName).isEmpty()) line += QStringLiteral(" name=") + *remoteName;
  if (!nonEmpty(cause).isEmpty()) line += QStringLiteral(" cause=") + *cause;
  log(line);
}

void SipCallFileLogger::logRegistration(qint64 accountUserId, const QString& status,
                                        const std::optional<QString>& cause) {
  QString line = QStringLiteral("account=%1 event=registration status=%2").arg(accountUserId).arg(status);
  if (!nonEmpty(cause).isEmpty()) line += QStringLiteral(" cause=") + *cause;
  log(line);
}

void SipCallFileLogger::logTransport(qint64 accountUserId, const QString& state) {
  log(QStringLiteral("account=%1 event=transport status=%2").arg(accountUserId).arg(state));
}

void SipCallFileLogger::scheduleDrain() {
  if (!enabled_ || draining_) return;
  draining_ = true;
  // The queued connection lets the caller return before any writing starts, and lines logged in
  // the same turn share a batch.
  QMetaObject::invokeMethod(this, &SipCallFileLogger::drainBatch, Qt::QueuedConnection);
}

// One batch per turn of the event loop: the day is decided when the batch is written, not when its lines
// were queued.
void SipCallFileLogger::drainBatch() {
  if (!enabled_ || queue_.empty()) {
    draining_ = false;
    return;
  }
  chooseTodaysFile();
  if (!file_) {
    // With no file to write to, the lines are dropped rather than left to wait.
    queue_.clear();
    draining_ = false;
    return;
  }
  QByteArray batch;
  // A queue of 150 lines goes out as 64, 64 and 22, with other events handled in between.
  for (int i = 0; i < kBatchLines && !queue_.empty(); ++i) {
    batch += queue_.front().toUtf8();
    batch += '\n';
    queue_.pop_front();
  }
  // The batch has already left the queue, so a failed write loses these lines instead of repeating
  // them.
  if (!appender_(*file_, batch)) {
    logError(QStringLiteral("[SipCallFileLogger] Write failed: ") + *file_, {.showStack = false});
    // Cleared first, because scheduleDrain returns at once while it is set.
    draining_ = false;
    // Lines queued meanwhile get their own try.
    if (!queue_.empty()) scheduleDrain();
    return;
  }
  if (queue_.empty()) {
    draining_ = false;
    return;
  }
  // draining_ stays true between batches, so a log() call in the meantime adds its line without
  // posting a second chain.
  QMetaObject::invokeMethod(this, &SipCallFileLogger::drainBatch, Qt::QueuedConnection);
}

}  // namespace tolvane

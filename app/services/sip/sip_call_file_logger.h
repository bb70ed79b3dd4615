#pragma once

// A plain-text diary of the SIP activity of every account, one file per local day in the application's
// data folder ("sip_logs/sip_calls_<yyyy-MM-dd>.log"), for support. Queueing a line is constant-time and
// never fails; lines wait in a bounded queue (the oldest go first when it is full) and are appended in
// batches from the event loop, so the call path never waits for the disk. Files older than the retention
// are deleted at start. Lines carry no secret: callers pass numbers, states and causes only.

#include <QByteArray>
#include <QDate>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>
#include <optional>

namespace tolvane {

class SipCallFileLogger : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxQueued = 500;
  static constexpr int kBatchLines = 64;
  static constexpr int kRetentionDays = 14;

  // Appends `bytes` to the file at `path` and flushes; false when that failed.
  using Appender = std::function<bool(const QString& path, const QByteArray& bytes)>;

  // Over the application's data folder and the file system.
  SipCallFileLogger();
  // Over another folder and appender (tests).
  SipCallFileLogger(QString baseFolder, Appender appender);

  static SipCallFileLogger& instance();

  // Prepares the folder and today's file and deletes expired files; runs once.
  QCoro::Task<> start();

  void log(const QString& text);
  void logCall(qint64 accountUserId, const std::optional<QString>& callId, const std::optional<QString>& cause,
               const QString& direction, const std::optional<QString>& remoteName,
               const std::optional<QString>& remoteNumber, bool secondaryLeg, const QString& stackCallState);
  void logRegistration(qint64 accountUserId, const QString& status, const std::optional<QString>& cause = {});
  void logTransport(qint64 accountUserId, const QString& state);

  bool isEnabled() const { return enabled_; }
  std::optional<QString> currentFile() const { return file_; }
  int queuedLines() const { return static_cast<int>(queue_.size()); }

  static QString fileNameFor(const QDate& day);

 private:
  void chooseTodaysFile();
  void deleteExpiredFiles(const QDate& today);
  void scheduleDrain();
  void drainBatch();

  QString baseFolder_;
  Appender appender_;
  bool started_ = false;
  bool enabled_ = false;
  bool draining_ = false;
  std::optional<QString> folder_;
  std::optional<QString> file_;
  std::optional<QString> day_;
  std::deque<QString> queue_;
};

}  // namespace tolvane

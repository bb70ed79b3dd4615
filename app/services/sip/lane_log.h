#pragma once

// The lines one account's lane writes: the application's log, marked with the account, and the SIP diary's
// free-text lines of the dialog subscription and of media recovery.

#include <QString>

namespace tolvane {

class LaneLog {
 public:
  explicit LaneLog(qint64 accountUserId) : accountUserId_(accountUserId) {}

  qint64 accountUserId() const { return accountUserId_; }
  void log(const QString& text) const;
  void debug(const QString& text) const;
  void warn(const QString& text) const;
  void error(const QString& text, const QString& failure = {}) const;
  // The dialog subscription's and the pull's lines: the log and the diary both.
  void pull(const QString& text) const;
  // A line of the diary alone, for this account.
  void diary(const QString& text) const;

 private:
  QString tagged(const QString& text) const;

  qint64 accountUserId_;
};

}  // namespace tolvane

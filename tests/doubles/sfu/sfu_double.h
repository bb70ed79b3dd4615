#pragma once

// The media-server double (tests/doubles/sfu/server.py) for a test: started by this object, stopped when it
// goes. It hands out room tokens it accepts and is scripted through its control interface (README.md).

#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QString>

namespace tolvane::test {

class SfuDouble {
 public:
  SfuDouble() = default;
  ~SfuDouble();
  SfuDouble(const SfuDouble&) = delete;
  SfuDouble& operator=(const SfuDouble&) = delete;

  // Starts the double and waits until it is ready; false with `output()` saying why.
  bool start();
  void stop();
  QString output() const;

  // The server URL a meeting join would return ("ws://127.0.0.1:port").
  QString url() const { return url_; }
  QString token(const QString& room, const QString& identity, const QString& name = {}, bool admin = false);
  // Any control call (POST with a JSON body); the reply's JSON.
  QJsonValue control(const QString& what, const QJsonObject& body = {});

 private:
  QProcess process_;
  QString logFile_;
  QString url_;
  QString control_;
};

}  // namespace tolvane::test

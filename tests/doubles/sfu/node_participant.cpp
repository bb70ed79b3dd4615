/*
 * Runs the Node script as a child process and exchanges lines of JSON with it: commands go to its
 * standard input, reports come from its standard output. `read()` moves the output into `events_`,
 * both when the process signals data and whenever `events()` is called, and `waitFor()` searches
 * that list. Sending a command does not wait for its effect, so a test follows it with `waitFor()`
 * on the report it expects.
 */
#include "doubles/sfu/node_participant.h"

#include "support/test_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUuid>

namespace tolvane::test {

NodeParticipant::NodeParticipant(const QString& url, const QString& token, int toneHz) {
  const QString dir = testRoot() + QStringLiteral("/node");
  QDir().mkpath(dir);
  // Several participants may run in one test, so each gets a log file of its own.
  logFile_ = dir + QStringLiteral("/node-") + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".log");
  process_.setStandardErrorFile(logFile_);
  QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { read(); });
  endsWithThisProgram(process_);
  process_.start(QStringLiteral("node"), {sourcePath(QStringLiteral("tests/doubles/sfu/node_participant.mjs")), url,
                                          token, QStringLiteral("--tone"), QString::number(toneHz),
                                          QStringLiteral("--log"), QStringLiteral("warn")});
  // The result is not kept: if `node` cannot start, no report comes and `waitFor()` returns an
  // empty object at its timeout.
  process_.waitForStarted(10000);
}

// `process_` is the first member and so is destroyed last; ending it here keeps its signal from
// reaching `buffer_` and `events_` after they are gone.
NodeParticipant::~NodeParticipant() { leave(); }

bool NodeParticipant::installed() {
  return QFileInfo::exists(sourcePath(QStringLiteral("tools/rtc_node/node_modules/@livekit/rtc-node/package.json")));
}

bool NodeParticipant::addRoutableAddress() {
  const auto ip = [](const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("ip"), args);
    return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  };
  // An existing `lk0` counts as set up, so repeated calls succeed where a second "add" would fail.
  if (ip({QStringLiteral("link"), QStringLiteral("show"), QStringLiteral("lk0")})) return true;
  // The chain stops at the first command that fails. Both ends are brought up because a veth end
  // has no carrier while its peer is down.
  return ip({QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("lk0"), QStringLiteral("type"),
             QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("lk1")}) &&
         ip({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.99.0.1/24"), QStringLiteral("dev"),
             QStringLiteral("lk0")}) &&
         ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lk1"), QStringLiteral("up")}) &&
         ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lk0"), QStringLiteral("up")});
}

void NodeParticipant::read() {
  buffer_ += process_.readAllStandardOutput();
  // Output can arrive cut anywhere: after `{"event":"a"}` with its newline and then `{"ev`, one
  // report is stored and the tail waits in `buffer_` for the rest.
  for (qsizetype nl = buffer_.indexOf('\n'); nl >= 0; nl = buffer_.indexOf('\n')) {
    const QJsonObject event = QJsonDocument::fromJson(buffer_.left(nl)).object();
    buffer_.remove(0, nl + 1);
    if (event.contains(QStringLiteral("event"))) events_.append(event);
  }
}

QList<QJsonObject> NodeParticipant::events() {
  read();
  return events_;
}

QJsonObject NodeParticipant::waitFor(const QString& event, const std::function<bool(const QJsonObject&)>& match,
                                     int timeoutMs) {
  QJsonObject found;
  waitUntil([&] {
    // The search starts at the oldest report, so one that came before this call matches too;
    // `match` has to tell a later one apart.
    for (const QJsonObject& e : events()) {
      if (e.value(QStringLiteral("event")).toString() == event && (!match || match(e))) {
        found = e;
        return true;
      }
    }
    return false;
  }, timeoutMs);
  return found;
}

void NodeParticipant::say(const QString& text, const QString& topic) {
  const QJsonObject command{{QStringLiteral("cmd"), QStringLiteral("say")},
                            {QStringLiteral("text"), text},
                            {QStringLiteral("topic"), topic}};
  // The newline ends the command. Compact JSON holds no raw line break, since one inside `text` is
  // escaped.
  process_.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
}

void NodeParticipant::command(const QJsonObject& command) {
  process_.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
}

void NodeParticipant::leave() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.write("{\"cmd\":\"leave\"}\n");
  process_.closeWriteChannel();
  if (!process_.waitForFinished(15000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
  // Collects the last reports, so `events()` still has them after the script ended.
  read();
}

QString NodeParticipant::log() const {
  QFile file(logFile_);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace tolvane::test

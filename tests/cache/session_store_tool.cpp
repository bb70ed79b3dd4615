// A separate process for the store tests: what one run of the program leaves behind is read by the next.
//   save-sessions          signs two accounts into the sessions store, prints the SIP instance id
//   restore-sessions       restores the sessions and prints them as JSON
//   split-roundtrip <n>    writes, reads and removes a long secret with an entry limit of n bytes
//   burst <file>           rewrites a large store file as fast as it can until killed
#include "cache/cache_datasource.h"
#include "cache/cache_repository.h"
#include "cache/json_file_store.h"
#include "cache/secure_store.h"
#include "services/account_session_service.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTimer>

#include <cstdio>

using namespace tolvane;

namespace {

// Becomes the process's exit code when runCommand ends: 0 for success, 1 for a failed check or an
// exception, 2 for an unknown command.
int exitCode = 0;

// Flushes every line because stdout to a pipe is buffered in blocks: the burst test counts lines
// while the process runs, and a kill would lose those held back.
void out(const QString& text) {
  std::fputs(text.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The secrets follow from the id alone, so the test can work out what to expect in another
// process: 22 gives sip-secret-22.
UserModel account(qint64 id, const QString& name) {
  return UserModel::fromJson(Json{{"id", id},
                                  {"organization_id", 500},
                                  {"name", name.toStdString()},
                                  {"token", "api-token-" + std::to_string(id) + std::string(3000, 'T')},
                                  {"softphone_password", "sip-secret-" + std::to_string(id)}});
}

// Adding 22 before 11 lets a restore that sorted by id show up as a wrong order.
QCoro::Task<void> saveSessions() {
  auto& sessions = AccountSessionService::instance();
  const UserModel second = account(22, QStringLiteral("Second"));
  const UserModel first = account(11, QStringLiteral("First"));
  co_await sessions.addOrUpdateSession(second);
  co_await sessions.addOrUpdateSession(first);
  co_await sessions.setActiveUser(11);
  out(CacheRepository::instance().sipInstanceId());
}

QCoro::Task<void> restoreSessions() {
  auto& sessions = AccountSessionService::instance();
  // Has to finish before the getters below, which are plain calls and wait for nothing.
  co_await sessions.bootstrapFromStorage();
  Json list = Json::array();
  for (const auto& u : sessions.allSessions()) {
    list.push_back(Json{{"id", u.id}, {"token", u.apiToken.toStdString()}, {"sip", u.softphonePassword.toStdString()}});
  }
  const auto active = sessions.activeUserIdValue();
  // Without an active account, the field is written as null rather than left out.
  out(QString::fromStdString(Json{{"sessions", list},
                                  {"active", active ? Json(*active) : Json()},
                                  {"sipInstanceId", CacheRepository::instance().sipInstanceId().toStdString()}}
                                 .dump()));
}

QCoro::Task<void> splitRoundtrip(int limit) {
  SecureStore store(std::make_unique<KeychainBackend>(QStringLiteral("com.zelqor.tolvane")), limit);
  // One repeat is 10 bytes in UTF-8, as the accented letter takes two, so the value has 7000 bytes
  // and needs at least 28 pieces at a limit of 256.
  const QString value = QStringLiteral("secret-\u00e9-").repeated(700);
  const QString key = QStringLiteral("split_probe");
  const QString piece1 = SecureStore::pieceKey(key, 1);
  const QString piece2 = SecureStore::pieceKey(key, 2);
  co_await store.write(key, value);
  const auto back = co_await store.read(key);
  // Reads single entries without the joining that SecureStore does.
  KeychainBackend raw(QStringLiteral("com.zelqor.tolvane"));
  const auto head = co_await raw.read(key);
  const auto lastPiece = co_await raw.read(piece2);
  // The head and the second piece are read before this and the first piece after it, as the
  // verdict needs both their presence and the removal.
  co_await store.remove(key);
  const auto gone = co_await raw.read(piece1);
  const bool ok = back == value && head && head->toUtf8().size() <= limit && lastPiece && !gone;
  out(ok ? QStringLiteral("split ok") : QStringLiteral("split FAILED"));
  if (!ok) exitCode = 1;
}

void burst(const QString& path) {
  JsonFileStore store(path, 0);
  store.load();
  const Json payload = Json(std::string(200000, 'x'));
  for (qint64 n = 0;; ++n) {
    store.write("n", n);
    store.write("payload", payload);
    // burst runs before app.exec(), so nothing here can rely on an event loop; flush() saves
    // within the call.
    store.flush();
    out(QString::number(n));  // one line per write on disk
  }
}

// Takes its arguments by value, so they live in the coroutine's frame across suspensions. Nothing
// awaits the returned task, so exceptions have to be turned into an exit code here.
QCoro::Task<> runCommand(QString command, QStringList args) {
  try {
    if (command == QLatin1String("save-sessions")) co_await saveSessions();
    else if (command == QLatin1String("restore-sessions")) co_await restoreSessions();
    else if (command == QLatin1String("split-roundtrip")) co_await splitRoundtrip(args.value(2).toInt());
    else exitCode = 2;
  } catch (const std::exception& e) {
    out(QStringLiteral("failed: ") + QString::fromUtf8(e.what()));
    exitCode = 1;
  }
  QCoreApplication::exit(exitCode);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Tolvane"));
  QCoreApplication::setApplicationName(QStringLiteral("tolvane"));
  const QStringList args = app.arguments();
  const QString command = args.value(1);
  if (command == QLatin1String("burst")) {
    burst(args.value(2));
    return 0;
  }
  // Starts the command from inside the event loop. QCoreApplication::exit() has no effect before
  // exec(), so a command that ended without suspending would otherwise leave the process running.
  QTimer::singleShot(0, [&] { runCommand(command, args); });
  return app.exec();
}

// The stores against a real Secret Service: a private D-Bus session with gnome-keyring, started and
// stopped by the fixture; the program's runs are separate processes of session_store_tool.
#include "cache/json_file_store.h"
#include "support/test_environment.h"
#include "support/unlocked_keyring.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Each test gets a session bus and a keyring of its own. The bus has to be up first, because the
// keyring and the tool are both given its address, the tool through env.
class SecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    bus.setProgram(QStringLiteral("dbus-daemon"));
    // With --nofork the daemon stays the very process that QProcess started, so TearDown can kill
    // it. --print-address=1 sends the address to standard output, where SetUp reads it.
    bus.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    bus.start();
    ASSERT_TRUE(bus.waitForStarted(5000));
    // Waits for a whole line, so that the address is not read half written.
    ASSERT_TRUE(waitUntil([&] { return bus.canReadLine(); }, 5000));
    address = QString::fromUtf8(bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    ASSERT_TRUE(keyring.start(address)) << "gnome-keyring did not come up";
  }

  void TearDown() override {
    // gtest calls TearDown even when an assertion in SetUp failed, so the bus may not be running.
    if (bus.state() == QProcess::NotRunning) return;
    bus.kill();
    bus.waitForFinished(5000);
  }

  // Runs the tool as one run of the program; returns its standard output.
  QString tool(const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(binaryPath(QStringLiteral("tests/cache/session_store_tool")), args);
    EXPECT_TRUE(p.waitForFinished(30000)) << args.join(' ').toStdString();
    if (exitCode) *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }

  QProcess bus;
  UnlockedKeyring keyring;
  QString address;
  QProcessEnvironment env;
};

// Joins the files below root, hidden ones included, so that one search covers them. A file that
// cannot be opened adds nothing, so a missing text proves something only if known text is found.
QByteArray everyFileUnder(const QString& root, const QString& skip) {
  QByteArray all;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.contains(skip)) continue;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) all += f.readAll();
  }
  return all;
}

}  // namespace

// The two runs share no memory, so whatever the second prints must have been stored by the first.
TEST_F(SecretService, ASecondRunRestoresTheSessionsWithTheirSecrets) {
  int code = -1;
  const QString instanceId = tool({QStringLiteral("save-sessions")}, &code);
  ASSERT_EQ(code, 0) << instanceId.toStdString();
  // A UUID in text form has 32 hex digits and 4 hyphens.
  ASSERT_EQ(instanceId.size(), 36);

  const QString restored = tool({QStringLiteral("restore-sessions")}, &code);
  ASSERT_EQ(code, 0) << restored.toStdString();
  const Json state = Json::parse(restored.toStdString());
  ASSERT_EQ(state["sessions"].size(), 2u);
  // Sessions keep the order in which they were added: save-sessions adds 22 before 11.
  EXPECT_EQ(state["sessions"][0]["id"], 22);
  EXPECT_EQ(state["sessions"][1]["id"], 11);
  EXPECT_EQ(state["sessions"][0]["token"], "api-token-22" + std::string(3000, 'T'));
  EXPECT_EQ(state["sessions"][1]["sip"], "sip-secret-11");
  EXPECT_EQ(state["active"], 11);
  EXPECT_EQ(state["sipInstanceId"], instanceId.toStdString());

  // Nothing the program wrote outside the keyring holds a secret.
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  const QByteArray files = everyFileUnder(testRoot() + QStringLiteral("/home"), QStringLiteral("/keyrings/"));
  ASSERT_FALSE(files.isEmpty());
  // Shows that the search reached the sessions store; without this the check for secrets could
  // pass on unrelated files.
  ASSERT_TRUE(files.contains("multi_account_sessions"));
  // These prefixes stand before the id in both accounts' secrets, so a leak from either one is
  // found.
  for (const char* secret : {"api-token-", "sip-secret-"}) EXPECT_FALSE(files.contains(secret)) << secret;
  Q_UNUSED(data);
}

TEST_F(SecretService, LongSecretsAreSplitIntoEntriesOfTheLimit) {
  int code = -1;
  EXPECT_EQ(tool({QStringLiteral("split-roundtrip"), QStringLiteral("256")}, &code), QStringLiteral("split ok"));
  EXPECT_EQ(code, 0);
}

// All rounds use the same path, so a later one starts from the file that the killed process before
// it left.
TEST(StoreFile, AKillDuringABurstOfWritesLeavesALoadableFile) {
  const QString path = testRoot() + QStringLiteral("/burst/local_store.json");
  qint64 lastSeen = -1;
  for (int round = 0; round < 5; ++round) {
    QProcess p;
    p.start(binaryPath(QStringLiteral("tests/cache/session_store_tool")), {QStringLiteral("burst"), path});
    // Killed after a different number of writes each round, in the midst of the writes that follow.
    const int writes = 1 + 3 * round;
    // The tool prints a line after each flush, so line ends count saves: the rounds wait for 1, 4,
    // 7, 10 and 13.
    QByteArray lines;
    ASSERT_TRUE(waitUntil(
        [&] {
          lines += p.readAllStandardOutput();
          return lines.count('\n') >= writes;
        },
        15000));
    // On Unix this is SIGKILL, which cannot be caught, so no destructor gets to finish a save.
    p.kill();
    p.waitForFinished(5000);

    JsonFileStore store(path);
    store.load();
    const auto n = store.read("n");
    ASSERT_TRUE(n && n->is_number_integer()) << "round " << round;
    EXPECT_GE(n->get<qint64>(), 0);
    EXPECT_EQ(store.read("payload")->get<std::string>().size(), 200000u);
    lastSeen = n->get<qint64>();
  }
  // load() moves a file it cannot parse aside under such a name, so a match would mean that some
  // round left a broken one.
  EXPECT_TRUE(QDir(testRoot() + QStringLiteral("/burst")).entryList({QStringLiteral("*.unreadable-*")}).isEmpty());
  EXPECT_GE(lastSeen, 0);
}

// The daily SIP call log on the virtual clock: what reaches the file before and after start, the batches
// of a burst, the bounded queue, the day a batch is written on, the line vocabulary, and the retention.
#include "engine_fixture.h"
#include "core/utils/app_logger.h"
#include "services/sip/sip_call_file_logger.h"

#include <QDir>
#include <QFile>

#include <ctime>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// One batch as the injected writer got it, split back into lines.
struct Write {
  QString path;
  QStringList lines;
};

// The logger writes real files under the test's own folder, but through a writer that also records
// each batch, so a case can check both how lines were grouped and what ended up on disk.
class CallLog : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // With the zone pinned to UTC, any local-time stamp or day name agrees with the UTC clock set
    // below. The C library rereads TZ on tzset.
    qputenv("TZ", "UTC");
    tzset();
    clock->setNow(QDateTime(QDate(2026, 3, 9), QTime(10, 0), Qt::UTC));
    base = testRoot() + "/support";
    // Returning false plays a failed write. It happens before anything is recorded, so a refused
    // batch shows up neither in `writes` nor in the file.
    logger = std::make_unique<SipCallFileLogger>(base, [this](const QString& path, const QByteArray& bytes) {
      if (failWrites) return false;
      QStringList lines = QString::fromUtf8(bytes).split('\n');
      // The bytes end with a newline, so "a\nb\n" splits into "a", "b" and an empty string;
      // without this every count would be one too high.
      lines.removeLast();
      writes.push_back({path, lines});
      QFile f(path);
      // Append keeps earlier batches of the same day, and a short write counts as a failure.
      return f.open(QIODevice::Append) && f.write(bytes) == bytes.size();
    });
  }
  // Starting queues two header lines. They are written and then forgotten here, so `writes` holds
  // only the case's own batches, while the file still begins with those two lines.
  void startAndDrain() {
    awaitSync(logger->start());
    settle();
    writes.clear();
  }
  // A day without a file gives an empty list, the same as a day with no lines.
  QStringList fileLines(const QDate& day) {
    QFile f(base + "/sip_logs/" + SipCallFileLogger::fileNameFor(day));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    lines.removeLast();
    return lines;
  }
  // Cuts off the bracketed time stamp. Everything after the first "] " is kept, even if the
  // separator occurs again in the message.
  static QString text(const QString& line) { return line.section("] ", 1); }

  QString base;
  std::unique_ptr<SipCallFileLogger> logger;
  std::vector<Write> writes;
  bool failWrites = false;
};

// A line logged before start is discarded, not held back: the file has exactly two lines
// afterwards and both are headers.
TEST_F(CallLog, NothingBeforeStartThenTheHeaderLines) {
  logger->log("account=1 event=early");
  settle();
  EXPECT_TRUE(writes.empty());
  awaitSync(logger->start());
  settle();
  const QDate today(2026, 3, 9);
  const QStringList lines = fileLines(today);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(text(lines[0]), "=== SIP call file logger started (linux) ===");
  EXPECT_EQ(text(lines[1]), "log_file=" + base + "/sip_logs/sip_calls_2026-03-09.log");
  EXPECT_TRUE(QRegularExpression(R"(^\[2026-03-09T10:00:00\.000\] )").match(lines[0]).hasMatch()) << lines[0].toStdString();
}

// 130 lines make 64 + 64 + 2, and the last line of the third batch is n129, so the order survives
// the split.
TEST_F(CallLog, BurstIsWrittenInBatchesOfSixtyFour) {
  startAndDrain();
  for (int i = 0; i < 130; ++i) logger->log(QStringLiteral("account=1 event=n%1").arg(i));
  EXPECT_TRUE(writes.empty());  // the caller never waits for the disk
  settle();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].lines.size(), 64);
  EXPECT_EQ(writes[1].lines.size(), 64);
  EXPECT_EQ(writes[2].lines.size(), 2);
  EXPECT_EQ(text(writes[2].lines[1]), "account=1 event=n129");
}

// No line can leave the queue while the loop runs, so the 501st arrives at a full queue of 500 and
// pushes out n0.
TEST_F(CallLog, FullQueueDropsTheOldest) {
  startAndDrain();
  for (int i = 0; i < 501; ++i) logger->log(QStringLiteral("n%1").arg(i));
  EXPECT_EQ(logger->queuedLines(), 500);
  settle();
  const QStringList lines = fileLines(QDate(2026, 3, 9));
  ASSERT_EQ(lines.size(), 2 + 500);
  // Indexes 0 and 1 are the header lines written at start, so the burst begins at index 2.
  EXPECT_EQ(text(lines[2]), "n1");
  EXPECT_EQ(text(lines.last()), "n500");
}

// The stamp is taken when a line is logged, the file is chosen when its batch is written. Logged
// at 23:59:59.900 and written 200 ms later, the line keeps the old day's stamp in the new day's
// file.
TEST_F(CallLog, BatchAfterMidnightGoesToTheNewDay) {
  clock->setNow(QDateTime(QDate(2026, 3, 9), QTime(23, 59, 59, 900), Qt::UTC));
  startAndDrain();
  logger->log("account=1 event=late");
  clock->advance(200);
  settle();
  EXPECT_EQ(fileLines(QDate(2026, 3, 10)).size(), 1);
  EXPECT_TRUE(fileLines(QDate(2026, 3, 10)).value(0).startsWith("[2026-03-09T23:59:59.900] account=1 event=late"));
  EXPECT_EQ(fileLines(QDate(2026, 3, 9)).size(), 2);
}

// A null or absent cause, call id or name leaves its whole field out instead of printing it empty;
// the true flag adds leg=secondary.
TEST_F(CallLog, LineVocabulary) {
  startAndDrain();
  logger->logRegistration(7, "registered");
  logger->logRegistration(7, "failed", QString());
  logger->logRegistration(7, "failed", "Code: [403], Cause: Rejected, Reason: Forbidden");
  logger->logTransport(7, "TransportStateEnum.DISCONNECTED");
  logger->logCall(7, QString(), std::nullopt, "outgoing", QString(), "1001", false, "CALL_INITIATION");
  logger->logCall(7, "abc123", "Code: [486], Cause: Busy, Reason: Busy Here", "outgoing(consult)", "Dana", "1002",
                  true, "FAILED");
  settle();
  // Six lines fit into one batch, so the first write holds them all.
  ASSERT_EQ(writes.size(), 1u);
  QStringList got;
  for (const QString& l : writes[0].lines) got << text(l);
  EXPECT_EQ(got, (QStringList{"account=7 event=registration status=registered",
                              "account=7 event=registration status=failed",
                              "account=7 event=registration status=failed cause=Code: [403], Cause: Rejected, Reason: "
                              "Forbidden",
                              "account=7 event=transport status=TransportStateEnum.DISCONNECTED",
                              "account=7 state=CALL_INITIATION dir=outgoing remote=1001",
                              "account=7 state=FAILED dir=outgoing(consult) call_id=abc123 leg=secondary remote=1002 "
                              "name=Dana cause=Code: [486], Cause: Busy, Reason: Busy Here"}));
}

// The limit lies between 14 and 15 days: on 9 March the file of 22 February goes and that of 23
// February stays. Files whose names carry no day are left alone.
TEST_F(CallLog, StartDeletesOnlyExpiredDailyFiles) {
  const QString folder = base + "/sip_logs";
  QDir().mkpath(folder);
  const QDate today(2026, 3, 9);
  const QStringList names{SipCallFileLogger::fileNameFor(today.addDays(-15)),
                          SipCallFileLogger::fileNameFor(today.addDays(-14)),
                          SipCallFileLogger::fileNameFor(today.addDays(-1)), "sip_calls_notes.log", "other.txt"};
  for (const QString& n : names) {
    QFile f(folder + "/" + n);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  startAndDrain();
  EXPECT_FALSE(QFile::exists(folder + "/" + names[0]));
  for (int i = 1; i < names.size(); ++i) EXPECT_TRUE(QFile::exists(folder + "/" + names[i])) << names[i].toStdString();
}

// 70 lines are more than one batch can take, so refusal is met more than once, and the logger must
// still be enabled and write the next line.
TEST_F(CallLog, FailedWriteLosesOnlyItsBatch) {
  startAndDrain();
  failWrites = true;
  for (int i = 0; i < 70; ++i) logger->log(QStringLiteral("n%1").arg(i));
  settle();
  failWrites = false;
  logger->log("after");
  settle();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(text(writes.back().lines.last()), "after");
  EXPECT_TRUE(logger->isEnabled());
}

TEST_F(CallLog, ItsOwnFailuresAreErrorsOfTheProgramLogger) {
  std::vector<LogEvent> errors;
  // Level and prefix are both checked, so errors from other parts of the program do not disturb
  // the count.
  setLogListener([&](const LogEvent& e) {
    if (e.level == LogLevel::Error && e.message.startsWith("[SipCallFileLogger]")) errors.push_back(e);
  });
  startAndDrain();
  failWrites = true;
  logger->log("lost");
  settle();
  // This writer succeeds whenever it is asked, so the second error can come only from the start
  // itself.
  SipCallFileLogger homeless(QString(), [](const QString&, const QByteArray&) { return true; });
  awaitSync(homeless.start());
  // The listener refers to the local `errors`, so it is removed before the assertions, which may
  // leave the test early.
  setLogListener(nullptr);

  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(errors[0].message.startsWith("[SipCallFileLogger] Write failed: "))
      << errors[0].message.toStdString();
  EXPECT_EQ(errors[1].message, "[SipCallFileLogger] Failed to start: no application data folder");
}

}  // namespace

// The program has one log pipe: the test program routes the SIP stack and the media layer into the
// application's logger (as the application's start-up does).
#include "core/utils/app_logger.h"

#include "base/media_log.h"
#include "platform/rtc/audio_device_pipe.h"
#include "support/test_environment.h"
#include "varrow/auth/digest_authentication.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace tolvane;

namespace {

// Taps the logger at two points: the listener receives events with their level and message, the
// sink receives the printed lines. Comparing the two shows an event that arrived but was kept off
// the console.
class LogPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setLogListener([this](const LogEvent& event) {
      // Both vectors grow together, so the same index in events and onQtThread describes the same
      // event.
      events.push_back(event);
      onQtThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
    });
    setLogSink([this](const QString& line) { printed << line; });
  }
  void TearDown() override {
    // Both callbacks capture this, so they have to be removed before the fixture is destroyed.
    setLogListener(nullptr);
    setLogSink(nullptr);
  }

  // Gives the first match, or nullptr. The pointer leads into events and may dangle once another
  // event is pushed, because the vector can reallocate.
  const LogEvent* find(const QString& text) const {
    for (const LogEvent& e : events)
      if (e.message.contains(text)) return &e;
    return nullptr;
  }
  bool wasPrinted(const QString& text) const {
    return std::any_of(printed.begin(), printed.end(), [&](const QString& l) { return l.contains(text); });
  }

  std::vector<LogEvent> events;
  std::vector<bool> onQtThread;
  QStringList printed;
};

#ifdef NDEBUG
constexpr bool kDevelopmentBuild = false;
#else
constexpr bool kDevelopmentBuild = true;
#endif

}  // namespace

TEST_F(LogPipeTest, AStackLineArrivesAtItsLevelAndIsPrintedInADevelopmentBuildOnly) {
  const std::string password = "s3cret-pw";
  varrow::DigestAuthentication digest(varrow::Credentials{"alice", password, std::nullopt, std::nullopt});
  varrow::Challenge challenge;
  // authenticate() does not accept this algorithm: it returns false and logs the error that the
  // test looks for.
  challenge.algorithm = "SHA-512";
  challenge.realm = "tolvane.test";
  challenge.nonce = "abc";
  EXPECT_FALSE(digest.authenticate("REGISTER", challenge, "sip:tolvane.test", std::nullopt));

  const LogEvent* line = find(QStringLiteral("algorithm different than"));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->level, LogLevel::Error);
  // The searched text includes the level and the function name, so this also pins the layout of a
  // printed line.
  EXPECT_EQ(wasPrinted(QStringLiteral("Level.error ::: authenticate() | challenge with Digest algorithm")),
            kDevelopmentBuild);
  // The digest was given the password, but none of the recorded events may contain it.
  for (const LogEvent& e : events) EXPECT_FALSE(e.message.contains(QString::fromStdString(password)));
}

TEST_F(LogPipeTest, AMediaLineArrivesWithItsTagAndPassesTheApplicationFilter) {
  // No sound server to reach: the microphone pipeline cannot start, and the media layer says so.
  const QByteArray server = qgetenv("PULSE_SERVER");
  qputenv("PULSE_SERVER", QByteArray("unix:") + test::testRoot().toUtf8() + "/no-sound-server");
  auto microphone = rtc::AudioDevicePipe::capture(QStringLiteral("no-such-source"), [](GstBuffer*) {});
  // Restored before the assertion, because a failing ASSERT leaves the test at once and the
  // changed variable would carry over into later tests.
  server.isNull() ? qunsetenv("PULSE_SERVER") : qputenv("PULSE_SERVER", server);
  ASSERT_FALSE(microphone->running());

  const LogEvent* line = find(QStringLiteral("microphone could not start"));
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->message.startsWith(QStringLiteral("[Rtc] ")));
  EXPECT_EQ(line->level, LogLevel::Warning);
  // A warning that names no failure stays off the console, as the application's own would.
  EXPECT_FALSE(wasPrinted(QStringLiteral("microphone could not start")));
}

TEST_F(LogPipeTest, MediaLinesFromOtherThreadsAreHandedOverOnTheQtThread) {
  std::thread streaming([] { base::mediaLogger().w(QStringLiteral("[Rtc] pipeline error: no route")); });
  streaming.join();
  // join() proves only that the line was written. The hand-over to the Qt thread can come later,
  // so the test has to wait for it.
  ASSERT_TRUE(test::waitUntil([&] { return find(QStringLiteral("pipeline error")) != nullptr; }));
  EXPECT_TRUE(onQtThread.back());
  // Expected in every build, unlike the stack line of the first test, which is printed only when
  // NDEBUG is not defined.
  EXPECT_TRUE(wasPrinted(QStringLiteral("[Rtc] pipeline error")));
}

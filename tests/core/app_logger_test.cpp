/*
 * Checks which log calls reach the output and what they print there. The fixture points the log
 * sink at a list, so a test logs something and then searches the collected lines. The failure-word
 * check that decides about warnings is also tested by itself, and the last test sends Qt's own
 * messages through the same path.
 */
#include "core/utils/app_logger.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setLogSink([this](const QString& line) { lines << line; });
  }
  // The sink captures this fixture, so a log call after the test would otherwise write to a
  // destroyed list.
  void TearDown() override { setLogSink(nullptr); }
  bool printed(const QString& text) const {
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); });
  }
  // Matches a single digit after the #, so frames numbered 10 or higher would not be counted.
  QStringList frameLines() const { return lines.filter(QRegularExpression(QStringLiteral("^\u2502 #\\d "))); }
  QStringList lines;
};

}  // namespace

TEST_F(LoggerTest, LevelsAndTheFailureFilter) {
  // The info and debug texts contain failure words and still stay hidden, so the level counts
  // first. A warning needs either such a word or an error object.
  struct Case {
    const char* what;
    std::function<void()> log;
    bool shown;
  } cases[] = {
      {"info never", [] { logInfo("[Test] failed badly"); }, false},
      {"debug never", [] { logDebug("[Test] error everywhere"); }, false},
      {"error always", [] { logError("[Test] plain words"); }, true},
      {"warning without failure word", [] { logWarning("[Test] could not do that"); }, false},
      {"warning with failure word", [] { logWarning("[Test] upload failed"); }, true},
      {"warning with error object", [] { logWarning("[Test] quiet words", {.error = "boom"}); }, true},
  };
  for (const Case& c : cases) {
    lines.clear();
    c.log();
    EXPECT_EQ(printed("[Test]"), c.shown) << c.what;
  }
}

// Parts of words are enough, as Rejection and errors show; an absent text is no failure.
TEST(FailureText, CaseInsensitiveAndInsideWords) {
  const struct {
    std::optional<QString> text;
    bool failure;
  } cases[] = {
      {QString("access DENIED"), true}, {QString("Unauthorised"), true}, {QString("unauthorized"), true},
      {QString("Rejection"), true},     {QString("errors"), true},       {QString("EXCEPTION thrown"), true},
      {QString("all good"), false},     {QString(""), false},            {std::nullopt, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isFailureLogText(c.text), c.failure) << c.text.value_or("<null>").toStdString();
}

TEST_F(LoggerTest, StackFramesAreTheCallersOnlyWhenAsked) {
  logError("[Test] with stack");
  const QStringList frames = frameLines();
  // Stops the test here on a mismatch, as frames[0] is read below.
  ASSERT_EQ(frames.size(), 2);
  for (const QString& f : frames) EXPECT_FALSE(f.contains("logError")) << f.toStdString();
  // The first frame is this test, in the test program rather than in the library.
  EXPECT_TRUE(frames[0].contains("core_tests")) << frames[0].toStdString();

  lines.clear();
  logError("[Test] without stack", {.showStack = false});
  EXPECT_TRUE(frameLines().isEmpty());
  EXPECT_TRUE(printed("without stack"));
}

TEST_F(LoggerTest, ErrorStackTraceIsCutToEightFrames) {
  QStringList trace;
  // Numbering starts at 0, so the eighth and last frame kept is frame-7.
  for (int i = 0; i < 12; ++i) trace << QStringLiteral("frame-%1").arg(i);
  logError("[Test] trace", {.error = "oops", .stackTrace = trace.join('\n'), .showStack = false});
  EXPECT_TRUE(printed("frame-7"));
  EXPECT_FALSE(printed("frame-8"));
  EXPECT_TRUE(printed("oops"));
}

TEST_F(LoggerTest, FrameworkOutputPassesOnlyWithAFailureWord) {
  // Without this, Qt's messages would not reach the sink.
  installLogRoutes();
  qDebug("layout settled");
  // A warning level alone is not enough: this text has no failure word and is dropped like the
  // debug line.
  qWarning("QWidget::paintEngine: Should no longer be called");
  qWarning("QSslSocket: handshake failed");
  EXPECT_FALSE(printed("layout settled"));
  EXPECT_FALSE(printed("paintEngine"));
  EXPECT_TRUE(printed("handshake failed"));
}

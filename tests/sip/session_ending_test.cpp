// The end of an established call while its close is still queued on the event loop: once our BYE is out,
// nothing more of ours enters the dialog, and the agent may go away before that close has run.

#include "established_call_fixture.h"

#include "varrow/core/errors.h"

#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace varrow::test {
namespace {

using tolvane::test::waitUntil;
using EndingCallTest = EstablishedCallTest;

qsizetype countStartingWith(const QStringList& messages, const QString& start) {
  return std::count_if(messages.begin(), messages.end(), [&](const QString& m) { return m.startsWith(start); });
}

TEST_F(EndingCallTest, AfterOurByeInTheSameTurnNoSecondByeRefreshReofferOrInfoGoesOut) {
  auto session = established();  // we refresh the session by UPDATE every 45 s
  ASSERT_TRUE(session->isSessionRefresher());
  const qint64 refreshDue = session->negotiatedExpires() * 500;

  session->terminate();
  // All before the loop runs the queued close: the state is still the established one.
  EXPECT_EQ(session->state(), RtcSessionState::confirmed);
  EXPECT_NO_THROW(session->terminate());
  EXPECT_FALSE(session->hold());
  EXPECT_THROW(session->sendDTMF("1"), InvalidStateError);
  EXPECT_EQ(session->refer("carol"), nullptr);
  clock->advance(refreshDue);
  ua->terminateSessions({});
  ua->stop();

  const QString bye = take("BYE ");
  ASSERT_FALSE(bye.isEmpty());
  respond(bye, 200, {}, {}, false);
  ASSERT_TRUE(waitUntil([&] { return session->state() == RtcSessionState::terminated; }));
  settle();
  EXPECT_EQ(countStartingWith(peer->received, "BYE "), 1);
  for (const char* method : {"UPDATE ", "INVITE ", "INFO ", "REFER "})
    EXPECT_EQ(countStartingWith(peer->received.mid(seen), method), 0) << method;
  EXPECT_EQ(log.count("ended"), 1);
  EXPECT_EQ(log.events.filter(QStringLiteral("ended")).value(0), "ended local 200 Terminated Terminated by local");
}

TEST_F(EndingCallTest, TheAgentMayBeDestroyedRightAfterItsStopWhileTheCloseIsQueued) {
  auto session = established();
  ua->stop();
  ua.reset();
  // On a loaded machine the queued close can take more than a few passes of the loop.
  ASSERT_TRUE(waitUntil([&] { return session->state() == RtcSessionState::terminated; }));
  settle();
  EXPECT_EQ(log.count("ended"), 1);
  EXPECT_THROW(session->terminate(), InvalidStateError);
}

}  // namespace
}  // namespace varrow::test

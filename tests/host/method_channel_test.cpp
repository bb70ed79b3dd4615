/*
 * Checks that a call on HostMethodChannel gets exactly one reply, whatever the handler does with
 * it, and that callbacks going the other way arrive through the event loop. The call tests use
 * callAndCollect, which gathers the replies in a list, so a missing answer shows as none and a
 * double one as two.
 */
#include "host/api/host_context.h"
#include "host/host_method_channel.h"
#include "support/test_environment.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <vector>

using namespace tolvane::host;

namespace {

std::vector<MethodReply> callAndCollect(HostMethodChannel& channel, const QString& method) {
  std::vector<MethodReply> replies;
  channel.invokeMethod(method, {}, [&](const MethodReply& r) { replies.push_back(r); });
  // Gives up after 1000 ms; the list then stays empty and the caller's size check stops the test
  // before it reads replies[0].
  tolvane::test::waitUntil([&] { return !replies.empty(); }, 1000);
  QCoreApplication::processEvents();  // a second answer, if any, would arrive here
  return replies;
}

}  // namespace

TEST(HostMethodChannel, WithoutHandlerEveryCallIsNotImplemented) {
  HostMethodChannel channel(kDockBadgeChannel);
  const auto replies = callAndCollect(channel, "setBadge");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].kind, MethodReply::Kind::NotImplemented);
}

TEST(HostMethodChannel, HandlerAnswersExactlyOnce) {
  HostMethodChannel channel(kAudioDevicesChannel);
  channel.setMethodCallHandler([](const QString& method, const QVariant&, MethodResult result) {
    if (method == "list") {
      result.success(QVariantList{"speaker"});
      result.error("late", "a second answer is ignored");
    } else if (method == "play") {
      result.error("bad_args", "no file");
    }
    // any other method: the result is dropped unanswered
  });
  auto list = callAndCollect(channel, "list");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].kind, MethodReply::Kind::Success);
  EXPECT_EQ(list[0].value.toList().value(0).toString(), "speaker");

  auto play = callAndCollect(channel, "play");
  ASSERT_EQ(play.size(), 1u);
  EXPECT_EQ(play[0].kind, MethodReply::Kind::Error);
  EXPECT_EQ(play[0].errorCode, "bad_args");

  auto other = callAndCollect(channel, "stop");
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].kind, MethodReply::Kind::NotImplemented);
}

TEST(HostMethodChannel, CallbacksReachTheApplicationQueued) {
  HostMethodChannel channel(kAudioDevicesChannel);
  QStringList seen;
  channel.invokeCallback("playbackFinished");  // nobody listens yet: dropped
  channel.setCallbackHandler([&](const QString& method, const QVariant&) { seen << method; });
  channel.invokeCallback("playbackFinished");
  // Still empty right after the call, because delivery waits for the event loop; a direct call
  // would fail here. The single entry at the end also shows that the callback sent before the
  // handler was set is not kept for it.
  EXPECT_TRUE(seen.isEmpty());
  tolvane::test::waitUntil([&] { return !seen.isEmpty(); }, 1000);
  EXPECT_EQ(seen, QStringList{"playbackFinished"});
}

/*
 * The signalling codec is checked in both directions against fixed wire bytes: decodeResponse must
 * read them and encode must produce exactly the same ones. A further test sends a network
 * candidate through trickle and readTrickle and back. The tests share no state and need no
 * connection, so a failure points at the conversion itself.
 */
#include "services/meetings/signal_messages.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// Bytes written by the protocol's published JavaScript package (tools/livekit_protocol), so these cases fail
// when the generated C++ disagrees with the package on a field number or type.
const char* kJoinFromPackage =
    "0a580a110a04524d5f3112077374616e647570500112130a0550415f6d651206757365722d374a024d651a2a0a0650415f616e6e12"
    "06757365722d39180222110a0654525f6d69631a036d6963200148024a03416e6e500f5805";

// The fields checked are a mix of text, flags, enums, numbers and nested messages, so a mismatch
// in one kind shows up. Sizes are asserted fatally before an element is read.
TEST(SignalMessages, ReadsAJoinThePackageWrote) {
  const auto reply = signal::decodeResponse(QByteArray::fromHex(kJoinFromPackage));
  ASSERT_TRUE(reply.has_value());
  ASSERT_TRUE(reply->has_join());
  const auto& join = reply->join();
  EXPECT_EQ(join.room().name(), "standup");
  EXPECT_TRUE(join.room().active_recording());
  EXPECT_EQ(join.participant().identity(), "user-7");
  ASSERT_EQ(join.other_participants_size(), 1);
  const auto& ann = join.other_participants(0);
  EXPECT_EQ(ann.name(), "Ann");
  EXPECT_EQ(ann.state(), livekit::ParticipantInfo::ACTIVE);
  ASSERT_EQ(ann.tracks_size(), 1);
  EXPECT_EQ(ann.tracks(0).source(), livekit::MICROPHONE);
  EXPECT_TRUE(ann.tracks(0).muted());
  EXPECT_EQ(join.ping_interval(), 5);
  EXPECT_EQ(join.ping_timeout(), 15);

  // A second kind of reply, whose content is a plain string and not a nested message.
  const auto refresh = signal::decodeResponse(QByteArray::fromHex("820105746f6b2d32"));
  ASSERT_TRUE(refresh.has_value());
  EXPECT_EQ(refresh->refresh_token(), "tok-2");
}

TEST(SignalMessages, WritesRequestsAsThePackageDoes) {
  const struct {
    livekit::SignalRequest request;
    // Compared as text with the result of toHex, which writes lowercase digits, so new entries
    // must be lowercase too.
    const char* packageHex;
  } cases[] = {
      {signal::addTrack(QStringLiteral("mic-1"), QStringLiteral("microphone"), livekit::AUDIO, livekit::MICROPHONE,
                        false),
       "22150a056d69632d31120a6d6963726f70686f6e654002"},
      {signal::mute(QStringLiteral("TR_x"), true), "2a080a0454525f781001"},
      {signal::leave(livekit::CLIENT_INITIATED), "42021001"},
  };
  for (const auto& c : cases) EXPECT_EQ(signal::encode(c.request).toHex(), QByteArray(c.packageHex));
}

TEST(SignalMessages, CandidatesTravelAsBrowserJson) {
  // The target is translated from the program's own enum to the protocol's and back again, and the
  // test checks both steps.
  const auto request = signal::trickle(signal::Target::Subscriber, QStringLiteral("candidate:1 1 udp 2122 127.0.0.1 5000 typ host"),
                                       QStringLiteral("0"), 0);
  ASSERT_TRUE(request.has_trickle());
  EXPECT_EQ(request.trickle().target(), livekit::SUBSCRIBER);
  const auto read = signal::readTrickle(request.trickle());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->target, signal::Target::Subscriber);
  EXPECT_EQ(read->mid, QStringLiteral("0"));
  EXPECT_TRUE(read->candidate.startsWith(QStringLiteral("candidate:1 ")));

  livekit::TrickleRequest bad;
  // Among the refused inputs are text that isn't JSON, a JSON array where an object is needed, and
  // an object that has sdpMid but no candidate.
  for (const char* json : {"", "not json", "[1]", "{\"sdpMid\":\"0\"}"}) {
    bad.set_candidateinit(json);
    EXPECT_FALSE(signal::readTrickle(bad).has_value()) << json;
  }
}

// Broken input has to give an empty optional and not a partly filled message, so a caller can rely
// on has_value alone.
TEST(SignalMessages, RefusesBytesThatAreNoReply) {
  EXPECT_FALSE(signal::decodeResponse(QByteArray::fromHex("0aff")).has_value());
  EXPECT_FALSE(signal::decodeResponse(QByteArray("\xff\xff\xff", 3)).has_value());
}

}  // namespace
}  // namespace tolvane

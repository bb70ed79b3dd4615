/*
 * Tests the SDP layer on text and on codec lists: directions, the choice of common codecs, edits
 * to a parsed description, and the refusal of unusable text. The message tests mostly share one
 * offer, and after an edit they write it out and parse it again, so they judge what would be sent
 * and not only the object in memory.
 */
#include "platform/rtc/sdp.h"

#include "platform/rtc/gst_support.h"

#include <gtest/gtest.h>

using namespace tolvane::rtc;

namespace {

// Several tests count on its details: the only sendonly stands at session level, the audio section
// has no direction of its own, payload types 0 and 8 have no rtpmap line, and the origin version
// is 7.
const char* kOffer =
    "v=0\r\n"
    "o=- 42 7 IN IP4 0.0.0.0\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=sendonly\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 96 0 8 101\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtpmap:96 opus/48000/2\r\n"
    "a=fmtp:96 minptime=10\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "a=ice-ufrag:abcd\r\n"
    "a=mid:0\r\n"
    "a=candidate:1 1 UDP 2015363583 127.0.0.2 5000 typ host\r\n"
    "m=video 0 UDP/TLS/RTP/SAVPF 97\r\n"
    "a=rtpmap:97 VP8/90000\r\n"
    "a=recvonly\r\n";

TEST(SdpDirection, IntersectionAndReversalFollowTheOfferAnswerRules) {
  struct Case {
    Direction local, remoteOffer, answer;
  };
  // What an answer says, given what this end wants and what the offer said.
  const Case cases[] = {
      {Direction::SendRecv, Direction::SendRecv, Direction::SendRecv},
      {Direction::SendRecv, Direction::SendOnly, Direction::RecvOnly},
      {Direction::SendRecv, Direction::RecvOnly, Direction::SendOnly},
      {Direction::SendRecv, Direction::Inactive, Direction::Inactive},
      {Direction::SendOnly, Direction::SendOnly, Direction::Inactive},
      {Direction::RecvOnly, Direction::SendRecv, Direction::RecvOnly},
      {Direction::Inactive, Direction::SendRecv, Direction::Inactive},
  };
  for (const auto& c : cases) {
    // The offer's direction is the far end's view, so it is turned round first. An offer of
    // SendOnly means RecvOnly here: with a local SendRecv that leaves RecvOnly, with a local
    // SendOnly nothing, hence Inactive.
    EXPECT_EQ(intersected(c.local, reversed(c.remoteOffer)), c.answer)
        << toString(c.local).toStdString() << " vs offer " << toString(c.remoteOffer).toStdString();
  }
}

TEST(SdpMessage, SessionLevelDirectionAppliesUntilASectionHasItsOwn) {
  auto msg = sdp::Message::parse(QString::fromLatin1(kOffer));
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->direction(0), Direction::SendOnly);
  EXPECT_EQ(msg->direction(1), Direction::RecvOnly);
  msg->setAllDirections(Direction::SendRecv);
  auto again = sdp::Message::parse(msg->toText());
  EXPECT_EQ(again->direction(0), Direction::SendRecv);
  EXPECT_EQ(again->direction(1), Direction::SendRecv);
  // The session-level line must go as well, or a section without its own direction would still
  // inherit it.
  EXPECT_FALSE(again->toText().contains(QLatin1String("a=sendonly")));
}

TEST(SdpMessage, CodecsReadStaticTypesWithoutMapLinesAndKeepOnlyWhatWeSpeak) {
  auto msg = sdp::Message::parse(QString::fromLatin1(kOffer));
  ASSERT_TRUE(msg);
  const auto codecs = msg->codecs(0);
  // The list follows the m-line, 96 0 8 101, so index 1 is payload type 0 and index 2 is 8. Their
  // names and rates can only come from the static assignments. ASSERT keeps a shorter list from
  // being indexed below.
  ASSERT_EQ(codecs.size(), 4);
  EXPECT_EQ(codecs[1].name, QStringLiteral("PCMU"));
  EXPECT_EQ(codecs[2].clockRate, 8000);
  const auto common = sdp::commonCodecs(codecs);
  ASSERT_EQ(common.size(), 3);  // telephone-event is not ours
  EXPECT_EQ(common[0].payloadType, 96) << "an answer keeps the offer's payload type";
  EXPECT_EQ(common[0].name, QStringLiteral("opus"));
}

TEST(SdpCodecs, VideoIsVp8WhenOfferedElseH264InModeOneElseNothing) {
  // The fields are name, payload type, clock rate, channels and format parameters. h264Zero names
  // no packetization mode, which means mode 0, and its lower-case name must not matter.
  const sdp::Codec vp8{QStringLiteral("VP8"), 100, 90000, 1, {}};
  const sdp::Codec vp9{QStringLiteral("VP9"), 98, 90000, 1, {}};
  const sdp::Codec rtx{QStringLiteral("rtx"), 101, 90000, 1, QStringLiteral("apt=100")};
  const sdp::Codec h264One{QStringLiteral("H264"), 102, 90000, 1,
                           QStringLiteral("level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f")};
  const sdp::Codec h264Zero{QStringLiteral("h264"), 104, 90000, 1, QStringLiteral("profile-level-id=42e01f")};
  ensureGstreamer();
  // H.264 counts only if both an encoder and a decoder are installed, so the third case expects
  // 102 or -1 depending on the machine.
  const bool h264Installed = firstFactory({"openh264enc", "x264enc"}) && firstFactory({"openh264dec", "avdec_h264"});
  struct Case {
    const char* what;
    QList<sdp::Codec> offered;
    int chosenPayloadType;  // -1: nothing in common, the section is answered inactive
  };
  const Case cases[] = {
      {"VP8 alone", {vp8, rtx}, 100},
      {"VP8 wins over an H.264 listed first", {h264One, vp8}, 100},
      {"H.264 in mode 1 when the far end has no VP8 (and the plug-ins are here)", {vp9, h264Zero, h264One},
       h264Installed ? 102 : -1},
      {"H.264 in mode 0 only: we fragment, so no", {h264Zero}, -1},
      {"only codecs we lack", {vp9, rtx}, -1},
  };
  for (const Case& c : cases) {
    const auto common = sdp::commonCodecs(c.offered);
    if (c.chosenPayloadType < 0) {
      EXPECT_TRUE(common.isEmpty()) << c.what;
      continue;
    }
    // One codec, not a list of candidates: retransmission and second choices must be dropped too.
    ASSERT_EQ(common.size(), 1) << c.what;
    EXPECT_EQ(common[0].payloadType, c.chosenPayloadType) << c.what;
    EXPECT_TRUE(common[0].isVideo()) << c.what;
  }
  EXPECT_EQ(sdp::supportedVideoCodecs().first().name, QStringLiteral("VP8")) << "our own offers carry VP8";
}

TEST(SdpMessage, RewritingCodecsAndCandidatesKeepsTheRest) {
  auto msg = sdp::Message::parse(QString::fromLatin1(kOffer));
  ASSERT_TRUE(msg);
  // Replaces the whole list: of 96, 0, 8 and 101 only 8 stays, and the map line of telephone-event
  // has to leave with its payload type.
  msg->setCodecs(0, {{QStringLiteral("PCMA"), 8, 8000, 1, {}}});
  // The new candidate takes the place of the one in the offer; `true` adds the end-of-candidates
  // mark checked below.
  msg->setCandidates(0, {QStringLiteral("candidate:2 1 UDP 1 10.0.0.1 6000 typ host")}, true);
  // Raises the origin version from 7 to 8, while the ICE credentials stay as they were.
  msg->bumpVersion();
  auto again = sdp::Message::parse(msg->toText());
  ASSERT_TRUE(again);
  ASSERT_EQ(again->codecs(0).size(), 1);
  EXPECT_EQ(again->codecs(0)[0].name, QStringLiteral("PCMA"));
  EXPECT_EQ(again->candidates(0), QStringList{QStringLiteral("candidate:2 1 UDP 1 10.0.0.1 6000 typ host")});
  EXPECT_TRUE(again->hasEndOfCandidates(0));
  EXPECT_EQ(again->iceUfrag(0), QStringLiteral("abcd"));
  EXPECT_EQ(again->originVersion(), 8u);
  EXPECT_FALSE(again->toText().contains(QLatin1String("telephone-event")));
}

TEST(SdpMessage, TextThatIsNoDescriptionIsRefused) {
  // The last text has a complete session part but no media section, and that alone is reason to
  // refuse it.
  for (const char* text : {"", "hello", "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"}) {
    EXPECT_FALSE(sdp::Message::parse(QString::fromLatin1(text))) << text;
  }
}

}  // namespace

/*
 * Feeds hand-built RTP and RTCP bytes to the header parser and to SsrcFilter, and checks what gets
 * through. The filter tests depend on order: one filter lives through a whole table, so each row
 * meets the descriptions set and the streams learnt in the rows above it. Time comes from a clock
 * the test controls, which makes the rule about quiet streams exact. Packets carry real header
 * lengths, so the tests can cut them short or join them into compounds.
 */
#include "platform/rtc/ssrc_filter.h"

#include <gtest/gtest.h>

#include <QString>
#include <vector>

#include "platform/rtc/gst_support.h"
#include "platform/rtc/sdp.h"

using namespace tolvane::rtc;

namespace {

// A bundle whose sections name their streams: audio, video with its retransmission stream, a data channel,
// a section the far end only receives on, and a rejected one that still lists an SSRC.
const char* kNamed =
    "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1 2 3\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=sendrecv\r\n"
    "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\r\na=rtpmap:111 opus/48000/2\r\n"
    "a=ssrc:1111 cname:far\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96 97\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\na=sendonly\r\n"
    "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\r\na=rtpmap:96 VP8/90000\r\na=rtpmap:97 rtx/90000\r\n"
    "a=fmtp:97 apt=96\r\na=ssrc-group:FID 2222 2223\r\na=ssrc:2222 cname:far\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\na=mid:2\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=mid:3\r\na=recvonly\r\na=rtpmap:96 VP8/90000\r\n"
    "a=ssrc:6666 cname:far\r\n"
    "m=audio 0 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:4\r\na=rtpmap:111 opus/48000/2\r\n"
    "a=ssrc:5555 cname:far\r\n";

// The same after a renegotiation that gave the video section over to another track (a new SSRC).
const char* kRenamed =
    "v=0\r\no=- 1 2 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=rtpmap:111 opus/48000/2\r\n"
    "a=ssrc:1111 cname:far\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\na=rtpmap:96 VP8/90000\r\n"
    "a=ssrc:4444 cname:far\r\n";

// No section names an SSRC: audio (with a static payload type), video with retransmissions, and a second
// video section that shares its payload type; the mid extension as id 3 in two-byte form.
const char* kUnnamed =
    "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE a v w\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 0\r\nc=IN IP4 0.0.0.0\r\na=mid:a\r\n"
    "a=extmap:3 urn:ietf:params:rtp-hdrext:sdes:mid\r\na=rtpmap:111 opus/48000/2\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96 97\r\nc=IN IP4 0.0.0.0\r\na=mid:v\r\n"
    "a=extmap:3 urn:ietf:params:rtp-hdrext:sdes:mid\r\na=rtpmap:96 VP8/90000\r\na=rtpmap:97 rtx/90000\r\n"
    "a=fmtp:97 apt=96\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=mid:w\r\na=rtpmap:96 VP8/90000\r\n";

// An RTP packet; with `mid`, the mid header extension as element `extId` in one- or two-byte form.
std::vector<quint8> rtp(int pt, quint32 ssrc, const QByteArray& mid = {}, int extId = 4, bool twoByte = false,
                        int csrcs = 0) {
  // 0x80 is RTP version 2, with the CSRC count in the low four bits. The payload type follows with
  // the marker clear, then sequence number 1, timestamp 1 and the SSRC in network order.
  std::vector<quint8> p = {quint8(0x80 | csrcs), quint8(pt), 0, 1, 0, 0, 0, 1,
                           quint8(ssrc >> 24),   quint8(ssrc >> 16), quint8(ssrc >> 8), quint8(ssrc)};
  // CSRCs take four bytes each and stand before the extension, so a parser that ignores the count
  // would look for the mid in the wrong place.
  for (int i = 0; i < csrcs * 4; ++i) p.push_back(0xcc);
  if (!mid.isEmpty()) {
    // Sets the bit that announces a header extension.
    p[0] |= 0x10;
    std::vector<quint8> ext = {0};  // a padding byte first
    if (twoByte) {
      ext.push_back(quint8(extId));
      ext.push_back(quint8(mid.size()));
    } else {
      // The one-byte form packs the id and the length less one: id 4 with "1" gives 0x40, with
      // "video" 0x44. The two-byte form above writes both in full. Here the mid can have at most
      // 16 bytes.
      ext.push_back(quint8((extId << 4) | (mid.size() - 1)));
    }
    ext.insert(ext.end(), mid.begin(), mid.end());
    while (ext.size() % 4) ext.push_back(0);
    // The length counts 32-bit words without the extension's own four-byte header. "video" in the
    // one-byte form takes 1 + 1 + 5 = 7 bytes, padded to 8, so 2 words. The mark before it, 0xBEDE
    // or 0x1000, tells the two forms apart.
    const quint16 words = quint16(ext.size() / 4);
    p.insert(p.end(), {quint8(twoByte ? 0x10 : 0xBE), quint8(twoByte ? 0x00 : 0xDE), quint8(words >> 8), quint8(words)});
    p.insert(p.end(), ext.begin(), ext.end());
  }
  for (int i = 0; i < 20; ++i) p.push_back(0x55);  // payload
  return p;
}

// A receiver report from `ssrc`.
std::vector<quint8> rtcp(quint32 ssrc) {
  // Version 2 without report blocks, type 201. The length field is in words less one, so 1 stands
  // for these 8 bytes.
  return {0x80, 201, 0, 1, quint8(ssrc >> 24), quint8(ssrc >> 16), quint8(ssrc >> 8), quint8(ssrc)};
}

TEST(RtpHeader, ReadsTheSsrcPayloadTypeAndMidInEitherExtensionForm) {
  struct Case {
    const char* what;
    std::vector<quint8> bytes;
    int midExtension;
    bool rtp;
    int pt;
    quint32 ssrc;
    QByteArray mid;
  };
  std::vector<quint8> truncated = rtp(96, 7, "video", 4);
  // The whole packet is 12 + 4 + 8 + 20 = 44 bytes; the cut leaves 4 of the 8 extension bytes it
  // promises. The SSRC is still readable, so the packet counts as RTP without a mid.
  truncated.resize(20);  // the extension's header says more than the packet holds
  std::vector<quint8> version1 = rtp(96, 7);
  // The top two bits now say version 1.
  version1[0] = 0x40;
  std::vector<quint8> tooShort = rtp(96, 1);
  // One byte less than the fixed RTP header.
  tooShort.resize(11);
  // The RTCP row has 201 as its second byte, which read as RTP would be payload type 73 with the
  // marker set; the parser has to refuse it. A mid extension of 0 stands for none negotiated, so
  // an element that is present goes unread.
  const Case cases[] = {
      {"plain", rtp(111, 0xdeadbeef), 4, true, 111, 0xdeadbeef, {}},
      {"one-byte mid", rtp(96, 42, "1", 4), 4, true, 96, 42, "1"},
      {"two-byte mid after CSRCs", rtp(96, 42, "video", 3, true, 2), 3, true, 96, 42, "video"},
      {"another element's id", rtp(96, 42, "1", 5), 4, true, 96, 42, {}},
      {"no mid negotiated", rtp(96, 42, "1", 4), 0, true, 96, 42, {}},
      {"truncated extension", truncated, 4, true, 96, 7, {}},
      {"RTCP", rtcp(42), 4, false, 0, 0, {}},
      {"another version", version1, 4, false, 0, 0, {}},
      {"too short", tooShort, 4, false, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto h = parseRtpHeader(c.bytes.data(), c.bytes.size(), c.midExtension);
    ASSERT_EQ(h.has_value(), c.rtp);
    if (!h) continue;
    EXPECT_EQ(h->payloadType, c.pt);
    EXPECT_EQ(h->ssrc, c.ssrc);
    EXPECT_EQ(h->mid, c.mid);
  }
}

qint64 ssrcFilterTestNow = 0;

// Each step sets a remote description, or moves the clock to `atMs` and offers a packet.
struct Step {
  const char* description;  // set first when not null
  qint64 atMs;
  std::vector<quint8> packet;
  bool admitted;
  const char* why;
};

void run(const std::vector<Step>& steps) {
  // The clock is a global, so it starts over here or the time of an earlier test would carry on.
  ssrcFilterTestNow = 0;
  SsrcFilter filter([] { return ssrcFilterTestNow; });
  for (const Step& s : steps) {
    // A row with a description only sets it; its time, packet and verdict are not looked at.
    if (s.description) {
      auto msg = sdp::Message::parse(QString::fromLatin1(s.description));
      ASSERT_TRUE(msg);
      filter.setRemoteDescription(*msg);
      continue;
    }
    ssrcFilterTestNow = s.atMs;
    EXPECT_EQ(filter.admits(s.packet.data(), s.packet.size()), s.admitted) << s.why;
  }
}

TEST(SsrcFilter, LetsInTheStreamsTheDescriptionNamesAndRtcp) {
  ensureGstreamer();
  // Stream 3333 is refused even with mid "1", because section 1 names its own streams and a mid
  // cannot add to them. Stream 2222 is admitted under kNamed and refused after kRenamed: a new
  // description replaces the named streams instead of adding to them.
  run({
      {nullptr, 0, rtp(111, 1111), false, "no description yet: no stream is known"},
      {nullptr, 0, rtcp(1111), true, "RTCP is not judged"},
      {kNamed, 0, {}, false, ""},
      {nullptr, 0, rtp(111, 1111), true, "the audio stream named on its ssrc line"},
      {nullptr, 0, rtp(96, 2222, "1"), true, "the video stream"},
      {nullptr, 0, rtp(97, 2223, "1"), true, "its retransmission stream, named in the group only"},
      {nullptr, 0, rtp(111, 3333), false, "a stream no line names"},
      {nullptr, 0, rtp(96, 3333, "1"), false, "nor with the mid of a section that names its own"},
      {nullptr, 0, rtp(96, 3333, "9"), false, "nor with a mid no section has"},
      {nullptr, 0, rtp(96, 6666), false, "a section the far end does not send on"},
      {nullptr, 0, rtp(111, 5555), false, "a rejected section"},
      {nullptr, 0, rtcp(3333), true, "a report from any source goes on"},
      {nullptr, 0, {0x00, 0x01, 0x02}, false, "neither RTP nor RTCP"},
      {kRenamed, 0, {}, false, ""},
      {nullptr, 0, rtp(96, 4444), true, "the section's new stream once a renegotiation names it"},
      {nullptr, 0, rtp(96, 2222), false, "its old one no longer"},
      {nullptr, 0, rtp(111, 1111), true, "the audio stream named again"},
  });
}

TEST(SsrcFilter, ASectionThatNamesNoStreamTakesTheFirstThatSaysItIsItsOwn) {
  ensureGstreamer();
  // kUnnamed negotiates the mid as id 3, so rtp()'s default id of 4 would go unread.
  const auto mid = [](int pt, quint32 ssrc, const char* m) { return rtp(pt, ssrc, m, 3, true); };
  // Stream 7000 is last heard at 500. At 1600 it has been quiet for 1100 ms, so 7001 takes its
  // place; at 1610 the new one was heard 10 ms ago, so 7000 stays out. Section "v" lists both 96
  // and 97 and so holds two streams, one for pictures and one for retransmissions, while "w" lists
  // only 96 and has no room for 8001.
  run({
      {kUnnamed, 0, {}, false, ""},
      {nullptr, 0, rtp(111, 7000), true, "audio without a mid: by its payload type"},
      {nullptr, 10, rtp(111, 7001), false, "a second audio stream while the first goes on"},
      {nullptr, 10, rtp(0, 7001), false, "nor in another of the section's formats"},
      {nullptr, 500, rtp(111, 7000), true, "the first goes on"},
      {nullptr, 1600, rtp(111, 7001), true, "another takes the place of one quiet for a second"},
      {nullptr, 1610, rtp(111, 7000), false, "which is then the section's"},
      {nullptr, 1700, mid(96, 8000, "w"), true, "video by its mid, in the section the mid names"},
      {nullptr, 1700, mid(97, 8001, "w"), false, "retransmissions in a format the section lacks"},
      {nullptr, 1700, mid(96, 8002, "v"), true, "the other video section by its mid"},
      {nullptr, 1700, mid(97, 8003, "v"), true, "and its retransmission stream"},
      {nullptr, 1700, mid(96, 8004, "v"), false, "a second video stream with that mid"},
      {nullptr, 1700, mid(96, 8005, "a"), false, "video with the audio section's mid"},
      {nullptr, 1700, mid(111, 8006, "x"), false, "a mid no section has"},
      {nullptr, 1700, rtp(96, 8007), false, "video without a mid once both video sections have one"},
      {kUnnamed, 0, {}, false, ""},
      {nullptr, 1720, rtp(111, 7001), true, "a renegotiation that still names none keeps what was learnt"},
      {nullptr, 1720, mid(96, 8002, "v"), true, "in every section"},
      {kNamed, 0, {}, false, ""},
      {nullptr, 1720, rtp(111, 7001), false, "until the description names the streams"},
  });
}

TEST(SsrcFilter, WithoutTheMidTheFirstSectionWithThePayloadTypeTakesIt) {
  ensureGstreamer();
  // Both video sections list 96: stream 100 takes "v", 101 finds it occupied and takes "w", and
  // 102 finds neither free. The clock stays at 0, so no stream becomes quiet enough to be
  // replaced.
  run({
      {kUnnamed, 0, {}, false, ""},
      {nullptr, 0, rtp(96, 100), true, "the first video section"},
      {nullptr, 0, rtp(96, 101), true, "the second"},
      {nullptr, 0, rtp(96, 102), false, "no third"},
      {nullptr, 0, rtp(97, 103), true, "the retransmission format is the first section's"},
      {nullptr, 0, rtp(8, 104), false, "a payload type no section has"},
  });
}

// RTCP packets: a sender report with `blocks` report blocks, an SDES packet with a CNAME chunk for each of
// `ssrcs`, a picture loss report, a goodbye; a compound packet is their concatenation.
using Bytes = std::vector<quint8>;
void ssrcFilterTestPut32(Bytes& b, quint32 v) {
  b.insert(b.end(), {quint8(v >> 24), quint8(v >> 16), quint8(v >> 8), quint8(v)});
}
Bytes senderReport(quint32 ssrc, int blocks = 0) {
  // The length is in words less one: 6 for the 28 bytes of header, SSRC and sender information,
  // plus 6 for each report block of 24 bytes. One block gives 12, or 52 bytes. The contents are
  // filler.
  Bytes b = {quint8(0x80 | blocks), 200, 0, quint8(6 + 6 * blocks)};
  ssrcFilterTestPut32(b, ssrc);
  b.insert(b.end(), 20 + 24 * size_t(blocks), 0x11);
  return b;
}
Bytes sdes(std::initializer_list<quint32> ssrcs) {
  // A chunk takes 12 bytes: 4 for the SSRC, 2 for the item's type and length, 3 for "far" and 3
  // zeros that end the list and fill the word. That is 3 words for each source, and the header is
  // the one word the length leaves out.
  Bytes b = {quint8(0x80 | ssrcs.size()), 202, 0, quint8(3 * ssrcs.size())};
  for (const quint32 ssrc : ssrcs) {
    ssrcFilterTestPut32(b, ssrc);
    b.insert(b.end(), {1, 3, 'f', 'a', 'r', 0, 0, 0});  // CNAME "far", the end, padding
  }
  return b;
}
Bytes pictureLoss(quint32 sender, quint32 media) {
  // Type 206 is payload-specific feedback, and the 1 in the low bits makes it a picture loss. It
  // names two streams: who reports, and whose picture was lost.
  Bytes b = {0x81, 206, 0, 2};
  ssrcFilterTestPut32(b, sender);
  ssrcFilterTestPut32(b, media);
  return b;
}
Bytes goodbye(quint32 ssrc) {
  // The low bits count one leaving source; the packet has no reason text.
  Bytes b = {0x81, 203, 0, 1};
  ssrcFilterTestPut32(b, ssrc);
  return b;
}
Bytes compound(std::initializer_list<Bytes> packets) {
  Bytes b;
  for (const Bytes& p : packets) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// The RTP session takes up a stream from its sender report or SDES chunk as from its packets (and webrtcbin
// then notes it without a section, for good): only the streams let in report on themselves.
TEST(SsrcFilter, ReportsOfStreamsItDoesNotLetInDoNotReachTheSession) {
  ensureGstreamer();
  Bytes truncated = senderReport(1111);
  // The report is 28 bytes long and its length field still says so, which makes the remaining 16
  // no valid packet.
  truncated.resize(16);
  struct Case {
    const char* description;  // set first when not null
    Bytes learn;              // an RTP packet offered first when not empty
    Bytes in;
    std::optional<Bytes> out;  // nothing: unchanged
    const char* why;
  };
  // An empty Bytes{} and std::nullopt differ: the first means that nothing is left to pass on, the
  // second that the packet goes on as it came. In the SDES with 2222 and 3333 only one chunk may
  // go, so the expected packet also has a source count of 1 and a length of 3 instead of 6. Where
  // the last chunk goes, the SDES packet goes with it.
  const std::vector<Case> cases = {
      {nullptr, {}, compound({senderReport(1111), sdes({1111})}), Bytes{}, "no description yet: no stream reports"},
      {kNamed, {}, compound({senderReport(1111, 1), sdes({1111})}), std::nullopt, "a stream the description names"},
      {nullptr, {}, compound({senderReport(3333, 1), sdes({3333})}), Bytes{},
       "a new stream's report before the description that names it"},
      {nullptr, {}, compound({senderReport(2222), sdes({2222, 3333})}), compound({senderReport(2222), sdes({2222})}),
       "a chunk of its own in another stream's SDES"},
      {nullptr, {}, compound({rtcp(9999), sdes({9999}), pictureLoss(9999, 1111)}),
       compound({rtcp(9999), pictureLoss(9999, 1111)}), "a receiver's reports and feedback go on, its chunk does not"},
      {nullptr, {}, compound({senderReport(3333), goodbye(3333)}), goodbye(3333), "a goodbye goes on"},
      {nullptr, {}, compound({rtcp(9999), goodbye(9999)}), std::nullopt, "nothing to take out"},
      {nullptr, {}, truncated, std::nullopt, "what is no RTCP is left to the session, which refuses it"},
      {kRenamed, {}, compound({senderReport(4444), sdes({4444})}), std::nullopt, "once a renegotiation names it"},
      {kUnnamed, {}, compound({senderReport(7000), sdes({7000})}), Bytes{}, "a section that names none: before its RTP"},
      {nullptr, rtp(111, 7000), compound({senderReport(7000), sdes({7000})}), std::nullopt, "and once it took the stream"},
  };
  // One filter for all rows, with its clock at 0, so what a row sets or teaches holds for those
  // after it and no stream turns quiet.
  SsrcFilter filter([] { return qint64(0); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Unlike in run(), a row with a description goes on to check its packet, with the new
    // description already in force.
    if (c.description) filter.setRemoteDescription(*sdp::Message::parse(QString::fromLatin1(c.description)));
    if (!c.learn.empty()) {
      // The RTP packet must be admitted first: that is how a section that names no stream comes to
      // know 7000, whose reports were held back in the row before.
      ASSERT_TRUE(filter.admits(c.learn.data(), c.learn.size()));
    }
    const auto out = filter.withoutUnknownSenders(c.in.data(), c.in.size());
    // Stops at a mismatch, because *c.out below may be read only if the row expects bytes.
    ASSERT_EQ(out.has_value(), c.out.has_value());
    if (out) {
      EXPECT_EQ(Bytes(out->begin(), out->end()), *c.out);
    }
  }
}

}  // namespace

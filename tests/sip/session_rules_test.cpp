// The text rules of the call sessions, without a call: the directions of a held offer, what a received offer
// asks for, when two offers are the same, which Content-Type is SDP, and the connected-line identity's cuts
// and own-number echo.

#include "varrow/rtc_session/connected_line.h"
#include "varrow/rtc_session/session_sdp.h"

#include "platform/rtc/sdp.h"

#include <gtest/gtest.h>

namespace varrow::test {
namespace {

// An offer with one section per entry of `sections`: "audio sendrecv", "video recvonly", "text", "audio"
// (no direction of its own), "video 0 sendrecv" (port 0).
std::string offer(std::initializer_list<const char*> sections) {
  // The session part is fixed, so two offers built from the same list are identical texts.
  std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
  for (const char* section : sections) {
    const std::string text = section;
    const std::string kind = text.substr(0, text.find(' '));
    std::string rest = text.find(' ') == std::string::npos ? "" : text.substr(text.find(' ') + 1);
    std::string port = "9";
    // Only the first character after the kind is tested. For "video 0 sendrecv" the rest is "0
    // sendrecv": the port becomes 0 and substr(2) drops the digit and the space, leaving
    // "sendrecv". A bare "0" leaves no direction at all.
    if (!rest.empty() && rest[0] == '0') {
      port = "0";
      rest = rest.size() > 2 ? rest.substr(2) : "";
    }
    sdp += "m=" + kind + " " + port + " UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 x/8000\r\n";
    // A section without a direction gets no attribute line, so its reader has to fall back on the
    // SDP default, sendrecv.
    if (!rest.empty()) sdp += "a=" + rest + "\r\n";
  }
  return sdp;
}

// Reads the text back through the SDP parser as one "kind direction" entry per section, in order.
// The loop condition tests the parsed message first, so text that does not parse gives an empty
// list instead of a null access.
std::vector<std::string> directions(const std::string& sdp) {
  std::vector<std::string> out;
  const auto message = tolvane::rtc::sdp::Message::parse(QString::fromStdString(sdp));
  for (int i = 0; message && i < message->mediaCount(); ++i)
    out.push_back(message->kind(i).toStdString() + " " + tolvane::rtc::toString(message->direction(i)).toStdString());
  return out;
}

TEST(SessionSdp, HeldOffersFollowTheTableForAudioAndVideoOnly) {
  // Audio and video between them cover the four directions and the missing one; the text section
  // is there to show that a hold leaves it alone.
  const std::string sdp = offer({"audio sendrecv", "video sendonly", "audio recvonly", "video inactive", "audio",
                                 "text sendrecv"});
  struct Case {
    bool local, remote;
    std::vector<std::string> expected;
  };
  // A local hold takes away receiving: sendrecv becomes sendonly and recvonly becomes inactive. A
  // remote hold takes away sending: sendrecv becomes recvonly and sendonly becomes inactive. Both
  // together leave inactive. The fifth section has no direction and follows the sendrecv column.
  const Case cases[] = {
      {true, false,
       {"audio sendonly", "video sendonly", "audio inactive", "video inactive", "audio sendonly", "text sendrecv"}},
      {true, true,
       {"audio inactive", "video inactive", "audio inactive", "video inactive", "audio inactive", "text sendrecv"}},
      {false, true,
       {"audio recvonly", "video inactive", "audio recvonly", "video inactive", "audio recvonly", "text sendrecv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "local " << c.local << " remote " << c.remote);
    // Parsed directions are compared, not the text, so the test does not depend on how the mangled
    // offer is laid out.
    EXPECT_EQ(directions(session_sdp::mangleOffer(sdp, c.local, c.remote)), c.expected);
  }
  // Not held: the text itself, unparsed.
  EXPECT_EQ(session_sdp::mangleOffer("not sdp", false, false), "not sdp");
}

TEST(SessionSdp, WhatAReceivedOfferAsksFor) {
  struct Case {
    std::string sdp;
    bool hold, video;
  };
  // Audio decides the hold: sendonly and inactive ask for it, recvonly does not. Video counts as
  // wanted when its port is not 0 and its direction is not inactive, so recvonly and sendonly
  // video both count. A lone sendonly video section is no hold, and text that does not parse asks
  // for nothing.
  const Case cases[] = {
      {offer({"audio sendrecv"}), false, false},
      {offer({"audio sendonly"}), true, false},
      {offer({"audio inactive"}), true, false},
      {offer({"audio recvonly"}), false, false},
      // Video declined while audio flows: no hold, whatever the order of the sections.
      {offer({"audio sendrecv", "video inactive"}), false, false},
      {offer({"video inactive", "audio sendrecv"}), false, false},
      {offer({"audio sendonly", "video sendrecv"}), true, true},
      {offer({"audio sendrecv", "video 0 sendrecv"}), false, false},
      {offer({"audio sendrecv", "video recvonly"}), false, true},
      {offer({"video sendonly"}), false, true},
      {"not sdp", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sdp);
    const auto read = session_sdp::readInDialogOffer(c.sdp);
    EXPECT_EQ(read.holdAsked, c.hold);
    EXPECT_EQ(read.videoWanted, c.video);
  }
}

// An answer that declines a section the far end added mid-call in a codec we have is what makes our end offer
// that media again itself; one declined for want of a codec is not.
TEST(SessionSdp, AnAnswerThatDeclinesOfferedMedia) {
  // Sections are passed in with their codec lines, because offer() writes the same made-up codec
  // everywhere and this rule depends on whether the codec is known. The closing line break is
  // added here, so the section texts end without one.
  const auto sdp = [](std::initializer_list<const char*> sections) {
    std::string text = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
    for (const char* section : sections) text += std::string(section) + "\r\nc=IN IP4 0.0.0.0\r\n";
    return text;
  };
  const char* audio = "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=rtpmap:111 opus/48000/2";
  const char* video = "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 VP8/90000";
  // Port 0 is how SDP refuses a section; the rest of the line stays as offered.
  const char* videoDeclined = "m=video 0 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 VP8/90000";
  const char* unknownVideo = "m=video 9 UDP/TLS/RTP/SAVPF 98\r\na=rtpmap:98 AV1X/90000";
  const char* inactiveVideo = "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 VP8/90000\r\na=inactive";
  struct Case {
    std::string offer, answer;
    bool declined;
  };
  // Only the first row has everything: live video offered in a known codec and refused with port
  // 0. Each later row takes one condition away: the answer accepts, the offer already had port 0,
  // the codec is unknown, the offered video is inactive, or the answer does not parse.
  const Case cases[] = {
      {sdp({audio, video}), sdp({audio, videoDeclined}), true},
      {sdp({audio, video}), sdp({audio, video}), false},
      {sdp({audio, videoDeclined}), sdp({audio, videoDeclined}), false},
      {sdp({audio, unknownVideo}), sdp({audio, videoDeclined}), false},
      {sdp({audio, inactiveVideo}), sdp({audio, videoDeclined}), false},
      {sdp({audio, video}), "not sdp", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offer + " / " + c.answer);
    EXPECT_EQ(session_sdp::declinesOfferedMedia(c.offer, c.answer), c.declined);
  }
}

TEST(SessionSdp, SameOffersAndTextSections) {
  const std::string sdp = offer({"audio sendrecv"});
  std::string lf = sdp;
  // Each pass removes one carriage return, so the search comes up empty in the end and the loop
  // stops.
  for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.replace(at, 2, "\n");
  // Line endings and blank space around the text do not make an offer a different one.
  EXPECT_TRUE(session_sdp::same(sdp, "  " + lf + "\n\n"));
  std::string newer = sdp;
  // Raises only the version in the origin line, from "1 1" to "1 2"; the 7 is the length of the
  // replaced piece. One changed digit there is enough for a new offer.
  newer.replace(newer.find("o=- 1 1"), 7, "o=- 1 2");
  EXPECT_FALSE(session_sdp::same(sdp, newer));
  // A missing offer and an empty one are not the same.
  EXPECT_FALSE(session_sdp::same(std::nullopt, std::string()));
  // Blank texts never match, not even an identical one, so two absent bodies cannot pass for a
  // repeated offer.
  EXPECT_FALSE(session_sdp::same(std::string(" \r\n"), std::string(" \r\n")));

  // The text section sits in the middle to show that the sections on both sides survive in their
  // order.
  const auto converted = session_sdp::withoutTextSections(offer({"audio sendrecv", "text sendrecv", "video recvonly"}));
  EXPECT_EQ(directions(*converted), (std::vector<std::string>{"audio sendrecv", "video recvonly"}));
  EXPECT_FALSE(session_sdp::withoutTextSections(std::nullopt));
}

TEST(SessionSdp, SdpContentTypesByTheirMediaType) {
  // Letter case, blanks around the type and anything after the semicolon are ignored.
  for (const char* yes : {"application/sdp", "Application/SDP", "application/sdp; charset=utf-8", " application/sdp ;x"})
    EXPECT_TRUE(session_sdp::isSdpContentType(std::string(yes))) << yes;
  // The last entry names SDP only after the semicolon, where it is a parameter and not the media
  // type. Near misses by one letter fail in both directions.
  for (const char* no : {"", "text/plain", "application/sdpx", "application/sd", "multipart/mixed;application/sdp"})
    EXPECT_FALSE(session_sdp::isSdpContentType(std::string(no))) << no;
  EXPECT_FALSE(session_sdp::isSdpContentType(std::nullopt));
}

TEST(ConnectedLine, RemotePartyIdIsCutBeforeItsPartyParameters) {
  // The cut falls at the first party, privacy or screen parameter, in any letter case and with
  // blanks allowed around the name. Other parameters before it stay: ";user=phone; Screen=no"
  // keeps ";user=phone". The last row has a stray ">" in the display name, which must not be taken
  // for the end of the address.
  const std::pair<const char*, const char*> cases[] = {
      {"\"Sales\" <sip:3001@example.com>;party=calling;screen=yes", "\"Sales\" <sip:3001@example.com>"},
      {"  sip:4001@example.com;PARTY = called;privacy=off ", "sip:4001@example.com"},
      {"sip:4001@example.com;user=phone; Screen=no", "sip:4001@example.com;user=phone"},
      {"sip:4001@example.com", "sip:4001@example.com"},
      {"a>b <sip:5@x>;party=calling", "a>b <sip:5@x>"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(connected_line::nameAddrBeforePartyParams(value), expected);
}

TEST(ConnectedLine, OwnNumberEchoesByDigits) {
  const char* own = "+1-555-010-9999";
  // The own number reduces to the 11 digits 15550109999. A shorter number echoes it when it is its
  // tail and long enough: the 7 digits 0109999 pass, the 6 digits 109999 do not. 25550109999
  // shares the last ten digits but differs in the first, so it is another number. A user without
  // digits never echoes.
  const std::pair<const char*, bool> cases[] = {
      {"15550109999", true},   {"5550109999", true}, {"0109999", true}, {"109999", false},
      {"+1 555 010 9999", true}, {"25550109999", false}, {"alice", false}, {"", false},
  };
  for (const auto& [user, echoes] : cases) EXPECT_EQ(connected_line::echoesOwnNumber(own, user), echoes) << user;
  // Short extensions echo when they are equal; the minimum length applies only to a match on the
  // tail. So 12001 does not echo 2001, although it ends in it.
  EXPECT_TRUE(connected_line::echoesOwnNumber("2001", "2001"));
  EXPECT_FALSE(connected_line::echoesOwnNumber("12001", "2001"));
}

}  // namespace
}  // namespace varrow::test

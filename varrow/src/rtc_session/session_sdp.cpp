/*
 * Reads and edits the SDP text of a session's offers and answers. Most functions parse the text
 * into a Message and walk its media sections by index, either collecting flags or writing
 * directions back; the last three compare plain characters. Nothing is shared between calls, so
 * their order does not matter. Text that does not parse comes back unchanged from the rewriting
 * functions and gives all-false results from the reading ones.
 */
#include "varrow/rtc_session/session_sdp.h"

#include "platform/rtc/sdp.h"
#include "varrow/core/logger.h"
#include "varrow/utils/text_utils.h"

#include <QString>

#include <cctype>

namespace varrow::session_sdp {

using tolvane::rtc::Direction;
using tolvane::rtc::sdp::Message;

namespace {

bool isAudioOrVideo(const QString& kind) { return kind == QLatin1String("audio") || kind == QLatin1String("video"); }

// The direction a held offer carries, by who holds and what the section said.
Direction heldDirection(Direction current, bool localHold, bool remoteHold) {
  // Hold removes one way of the media flow. A local hold stops receiving: SendRecv becomes
  // SendOnly, and RecvOnly becomes Inactive since nothing is left. A remote hold stops sending in
  // the same manner, and both together leave nothing.
  if (localHold && remoteHold) return Direction::Inactive;
  if (localHold) {
    return current == Direction::SendRecv || current == Direction::SendOnly ? Direction::SendOnly : Direction::Inactive;
  }
  return current == Direction::SendRecv || current == Direction::RecvOnly ? Direction::RecvOnly : Direction::Inactive;
}

}  // namespace

std::optional<std::string> withoutTextSections(const std::optional<std::string>& sdp) {
  if (!sdp) return std::nullopt;
  // The parsed message only decides whether the text is SDP at all; the cutting below works on the
  // original text.
  auto message = Message::parse(qText(*sdp));
  if (!message) return sdp;
  // The adapter has no section removal: the text is cut line by line, which keeps everything else as it is.
  std::string out;
  bool skipping = false;
  std::size_t start = 0;
  while (start < sdp->size()) {
    std::size_t end = sdp->find('\n', start);
    // The end lies past the line feed, so a kept line keeps its own line ending; a last line
    // without one runs to the end of the text.
    end = end == std::string::npos ? sdp->size() : end + 1;
    const std::string_view line(sdp->data() + start, end - start);
    // Only an "m=" line changes the flag, so the attribute lines of a text section go with it, up
    // to the next section. The session lines before the first "m=" are kept because the flag
    // starts false.
    if (line.starts_with("m=")) skipping = line.starts_with("m=text");
    if (!skipping) out.append(line);
    start = end;
  }
  return out;
}

std::string mangleOffer(const std::string& sdp, bool localHold, bool remoteHold) {
  if (!localHold && !remoteHold) return sdp;
  auto message = Message::parse(qText(sdp));
  if (!message) return sdp;
  for (int i = 0; i < message->mediaCount(); ++i) {
    // Other kinds, such as a data channel's section, keep their direction through a hold.
    if (!isAudioOrVideo(message->kind(i))) continue;
    message->setDirection(i, heldDirection(message->direction(i), localHold, remoteHold));
  }
  return message->toText().toStdString();
}

OfferScan scanOffer(const std::string& sdp) {
  OfferScan scan;
  if (sdp.empty()) return scan;
  const auto offer = Message::parse(qText(sdp));
  if (!offer) return scan;
  for (int i = 0; i < offer->mediaCount(); ++i) {
    const bool both = offer->direction(i) == Direction::SendRecv;
    if (offer->kind(i) == QLatin1String("audio")) {
      scan.audio = true;
      // One section that goes both ways is enough, whatever the other sections of its kind say.
      scan.peerSendsAndReceivesAudio = scan.peerSendsAndReceivesAudio || both;
    } else if (offer->kind(i) == QLatin1String("video")) {
      scan.video = true;
      scan.peerSendsAndReceivesVideo = scan.peerSendsAndReceivesVideo || both;
    }
  }
  return scan;
}

InDialogOffer readInDialogOffer(const std::string& sdp) {
  InDialogOffer offer;
  const auto message = Message::parse(qText(sdp));
  if (!message) return offer;
  bool anyAudio = false;
  // Starts true for the running "and" below; anyAudio keeps an offer without audio from passing as
  // a hold.
  bool everyAudioHeld = true;
  for (int i = 0; i < message->mediaCount(); ++i) {
    const Direction direction = message->direction(i);
    if (message->kind(i) == QLatin1String("video")) {
      // Port 0 marks a section as switched off in SDP. A video section that goes only one way
      // still counts as wanted.
      if (message->port(i) != 0 && direction != Direction::Inactive) offer.videoWanted = true;
    } else if (message->kind(i) == QLatin1String("audio")) {
      anyAudio = true;
      // SendOnly and Inactive both mean that the far end does not receive. With one audio section
      // sendonly and another sendrecv, the result is no hold.
      everyAudioHeld = everyAudioHeld && (direction == Direction::SendOnly || direction == Direction::Inactive);
    }
  }
  offer.holdAsked = anyAudio && everyAudioHeld;
  return offer;
}

bool declinesOfferedMedia(const std::string& offer, const std::string& answer) {
  const auto offered = Message::parse(qText(offer));
  const auto answered = Message::parse(qText(answer));
  if (!offered || !answered) return false;
  // An SDP answer lists its sections in the order of the offer, so equal indexes belong together;
  // a shorter answer ends the comparison early.
  for (int i = 0; i < offered->mediaCount() && i < answered->mediaCount(); ++i) {
    const QString kind = offered->kind(i);
    if (kind != QLatin1String("audio") && kind != QLatin1String("video")) continue;
    // A section declined for want of a codec would be declined again on any transport, and one the far end
    // itself offers inactive asks for no media at all.
    if (offered->port(i) != 0 && answered->port(i) == 0 &&
        offered->direction(i) != tolvane::rtc::Direction::Inactive &&
        !tolvane::rtc::sdp::commonCodecs(offered->codecs(i)).isEmpty())
      return true;
  }
  return false;
}

std::string normalize(const std::optional<std::string>& sdp) {
  if (!sdp) return {};
  std::string out;
  out.reserve(sdp->size());
  for (std::size_t i = 0; i < sdp->size(); ++i) {
    const char c = (*sdp)[i];
    if (c == '\r') {
      out.push_back('\n');
      // Skips the line feed of a CR LF pair, which would otherwise give two line breaks:
      // "a\r\n\rb" becomes "a\n\nb".
      if (i + 1 < sdp->size() && (*sdp)[i + 1] == '\n') ++i;
    } else {
      out.push_back(c);
    }
  }
  return std::string(trimWhitespace(out));
}

bool same(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  const std::string first = normalize(a);
  // Two absent or blank texts are not the same, so a missing offer never matches another missing
  // one.
  return !first.empty() && first == normalize(b);
}

bool isSdpContentType(const std::optional<std::string>& value) {
  if (!value) return false;
  std::string_view type = *value;
  // Without a semicolon find() gives npos and the whole value is kept.
  type = trimWhitespace(type.substr(0, type.find(';')));
  static constexpr std::string_view kSdp = "application/sdp";
  if (type.size() != kSdp.size()) return false;
  for (std::size_t i = 0; i < kSdp.size(); ++i) {
    // The cast is needed because tolower() is undefined for negative char values. The size check
    // above keeps the index in range.
    if (std::tolower(static_cast<unsigned char>(type[i])) != kSdp[i]) return false;
  }
  return true;
}

}  // namespace varrow::session_sdp

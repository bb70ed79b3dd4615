#pragma once

// What a session reads and rewrites in SDP text: the offer without its "text" sections, the directions of
// an offer sent while on hold, what a received offer asks for, and whether two offers are the same. Pure
// functions over the media layer's SDP adapter, so each rule is tested on its own.

#include <optional>
#include <string>
#include <string_view>

namespace varrow::session_sdp {

// The offer without its "text" media sections, which the media engine does not take. Absent stays absent;
// text that does not parse is passed on as it is (applying it fails with the engine's error).
std::optional<std::string> withoutTextSections(const std::optional<std::string>& sdp);

// Audio and video directions rewritten for the hold state (local: this end holds, remote: the far end
// does). Unchanged, and not parsed, when neither holds.
std::string mangleOffer(const std::string& sdp, bool localHold, bool remoteHold);

// The kinds an offer has, and whether the peer sends and receives each.
struct OfferScan {
  bool audio = false, video = false;
  bool peerSendsAndReceivesAudio = false, peerSendsAndReceivesVideo = false;
};
OfferScan scanOffer(const std::string& sdp);

// What an offer inside the call asks for. Hold is read from the audio sections alone: a far end that
// declines video while audio flows is not holding the call.
struct InDialogOffer {
  bool videoWanted = false;
  bool holdAsked = false;
};
InDialogOffer readInDialogOffer(const std::string& sdp);

// Whether an answer declines (port 0) an audio or video section that the offer opened in a codec we have (a
// section added mid-call that the running transport cannot take on).
bool declinesOfferedMedia(const std::string& offer, const std::string& answer);

// CR LF and lone CR as LF, white space trimmed at both ends.
std::string normalize(const std::optional<std::string>& sdp);
// Same when the first is not empty and both normalise to the same text.
bool same(const std::optional<std::string>& a, const std::optional<std::string>& b);

// A Content-Type value that names SDP, parameters allowed ("application/sdp; charset=utf-8").
bool isSdpContentType(const std::optional<std::string>& value);

}  // namespace varrow::session_sdp

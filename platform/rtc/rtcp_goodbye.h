#pragma once

// Our RTP session's goodbyes (RTCP BYE) for streams that go on. GStreamer 1.22's RTP session says goodbye for
// a stream of ours that sent nothing for five seconds, though the stream goes on afterwards: after a stall of
// this process (a suspended machine, a long pause of the system) its report timer runs before the media does,
// and an encoder starved on a loaded machine or a capture whose device or server hangs is as quiet. A far end
// takes a BYE at its word and ends that stream for good while our media goes on arriving on the same SSRC; a
// media server drops the track at its next renegotiation. Our streams end with their connection, which the
// far end learns from signalling, so no BYE leaves a running session: the compound packet goes without it.

#include <gst/gst.h>

namespace tolvane::rtc {

// `rtcp` (taken) without its BYE packets: the same buffer when it has none (or is no RTCP), nullptr when they
// were all of it.
GstBuffer* withoutGoodbyes(GstBuffer* rtcp);

}  // namespace tolvane::rtc

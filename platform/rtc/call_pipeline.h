#pragma once

// What every call pipeline is built around: webrtcbin, set up from the peer connection's configuration
// (bundling, jitter buffer, ICE policy, servers and local addresses), and the echo canceller's probe, which
// the canceller finds by name, so each call has its own. The branches (SendBranches, ReceiveBranches) and the
// data channels are added to it later.

#include <QString>
#include <memory>

#include "platform/rtc/rtc_types.h"

typedef struct _GstElement GstElement;

namespace tolvane::rtc {

class SsrcFilter;

struct CallPipeline {
  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;
  GstElement* echoProbe = nullptr;
  QString echoProbeName;
};

// The pipeline, not started, named after `serial`.
CallPipeline buildCallPipeline(const Configuration& config, int serial);

// Lets through to webrtcbin's RTP session only the streams `filter` admits: the session receives each
// transport's packets on a request pad it makes when the transport is set up, and each gets the filter as it
// appears. The filter is shared with those pads' probes, which may outlive the pipeline's owner by a moment.
// The session's reports leave on another such pad, which keeps our streams' goodbyes in.
void guardReceivedStreams(GstElement* webrtc, const std::shared_ptr<SsrcFilter>& filter);

}  // namespace tolvane::rtc

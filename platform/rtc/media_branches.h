#pragma once

// The codec end of a call's branches, audio and video: the chain a section's source is encoded by before
// webrtcbin, and the chain its received stream is decoded by after it. The owners of the branches
// (SendBranches, ReceiveBranches) link them in, start them and gate them; these only build and configure.

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

#include "platform/rtc/media_stream.h"
#include "platform/rtc/sdp.h"

typedef struct _GstElement GstElement;

namespace tolvane::rtc {

class VideoFit;

// An encoder branch in a bin of its own, from the appsrc its source feeds to the valve that gates it; the
// bin has no pad yet and is in no pipeline.
struct SendChain {
  GstElement* bin = nullptr;
  GstElement* appsrc = nullptr;
  GstElement* valve = nullptr;
  GstElement* volume = nullptr;  // audio: the track's mute; what enters it is the microphone's level
  GstElement* blank = nullptr;   // video: blanks the picture of a disabled track
};

// appsrc ! [webrtcdsp] ! volume ! audioconvert ! audioresample ! opusenc|mulawenc|alawenc ! pay ! valve. The
// echo canceller, when the processing asks for any, finds its probe by `echoProbeName`.
SendChain makeAudioSendChain(const sdp::Codec& codec, const AudioProcessing& processing, const QString& echoProbeName,
                             bool sending);
// appsrc ! videobalance ! vp8enc|H.264 encoder [! h264parse] ! pay ! valve, at a bit rate for the source's size.
SendChain makeVideoSendChain(const sdp::Codec& codec, const VideoSourceChoice& picture, bool sending);

// A decoder branch added to the pipeline and linked inside, from the valve the received stream enters to the
// appsink that hands its output on; not started yet.
struct ReceiveChain {
  GstElement* valve = nullptr;
  GstElement* volume = nullptr;         // audio: the gain and mute; what enters it is the far end's level
  GstElement* sink = nullptr;           // null: an encoding these chains do not decode
  std::shared_ptr<VideoFit> fit;        // video: the scaler to the size the track is shown at
  std::vector<GstElement*> startOrder;  // downstream first
};

// valve ! depay ! decoder ! audioconvert ! audioresample ! volume ! [echo probe] ! appsink, for opus, PCMU or
// PCMA. `echoProbe` null: the received audio does not feed the echo canceller.
ReceiveChain makeAudioReceiveChain(GstElement* pipeline, const QByteArray& encoding, GstElement* echoProbe,
                                   bool receiving);
// valve ! depay [! h264parse] ! decoder ! VideoFit ! appsink, for VP8 or H264.
ReceiveChain makeVideoReceiveChain(GstElement* pipeline, bool h264, bool receiving);

}  // namespace tolvane::rtc

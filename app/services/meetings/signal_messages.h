#pragma once

// The media server's signalling messages: the requests this client sends, built from plain values, and the
// reading of the server's replies. The message classes are generated from the protocol's own definitions.

#include "services/meetings/protocol/livekit_rtc.pb.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>

namespace tolvane::signal {

// Which of the two peer connections a session description or candidate belongs to.
enum class Target { Publisher, Subscriber };

QByteArray encode(const livekit::SignalRequest& request);
// Nothing when the bytes are not a reply message.
std::optional<livekit::SignalResponse> decodeResponse(const QByteArray& bytes);

livekit::SignalRequest offer(const QString& sdp);
livekit::SignalRequest answer(const QString& sdp);
// A local ICE candidate in the browser's JSON form ({"candidate", "sdpMid", "sdpMLineIndex"}).
livekit::SignalRequest trickle(Target target, const QString& candidate, const QString& mid, int mLineIndex);
livekit::SignalRequest addTrack(const QString& cid, const QString& name, livekit::TrackType type,
                                livekit::TrackSource source, bool muted, QSize size = {});
livekit::SignalRequest mute(const QString& trackSid, bool muted);
livekit::SignalRequest leave(livekit::DisconnectReason reason);
livekit::SignalRequest ping(qint64 timestampMs, qint64 rttMs);

struct Candidate {
  Target target = Target::Publisher;
  QString candidate;
  QString mid;
  int mLineIndex = 0;
};
// Reads a remote candidate; nothing when its JSON is not a candidate.
std::optional<Candidate> readTrickle(const livekit::TrickleRequest& trickle);

QString text(const std::string& utf8);

}  // namespace tolvane::signal

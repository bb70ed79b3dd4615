/*
 * Converts between plain Qt values and the protobuf messages of the signalling protocol. Each
 * builder fills one member of `SignalRequest`, and `encode` turns the result into the bytes of one
 * frame. In the other direction `decodeResponse` parses a frame, and `readTrickle` unpacks the
 * JSON that a candidate message carries as text. Nothing here keeps state between calls.
 */
#include "services/meetings/signal_messages.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tolvane::signal {

namespace {

std::string utf8(const QString& value) { return value.toStdString(); }

livekit::SignalTarget wireTarget(Target target) {
  return target == Target::Publisher ? livekit::PUBLISHER : livekit::SUBSCRIBER;
}

}  // namespace

QString text(const std::string& utf8Text) { return QString::fromStdString(utf8Text); }

QByteArray encode(const livekit::SignalRequest& request) {
  const std::string bytes = request.SerializeAsString();
  // Passes the length explicitly, since serialized messages can contain zero bytes that would cut
  // a C string short.
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::optional<livekit::SignalResponse> decodeResponse(const QByteArray& bytes) {
  livekit::SignalResponse response;
  if (!response.ParseFromArray(bytes.constData(), static_cast<int>(bytes.size()))) return std::nullopt;
  return response;
}

livekit::SignalRequest offer(const QString& sdp) {
  livekit::SignalRequest request;
  // Calling `mutable_offer` also selects the offer as the request's message; the other builders
  // choose theirs the same way.
  request.mutable_offer()->set_type("offer");
  request.mutable_offer()->set_sdp(utf8(sdp));
  return request;
}

livekit::SignalRequest answer(const QString& sdp) {
  livekit::SignalRequest request;
  request.mutable_answer()->set_type("answer");
  request.mutable_answer()->set_sdp(utf8(sdp));
  return request;
}

// The candidate travels as JSON text inside a protobuf field, for example
// {"candidate":"...","sdpMLineIndex":0,"sdpMid":"0"}. `readTrickle` reads the same three keys.
livekit::SignalRequest trickle(Target target, const QString& candidate, const QString& mid, int mLineIndex) {
  const QJsonObject init{{QStringLiteral("candidate"), candidate},
                         {QStringLiteral("sdpMid"), mid},
                         {QStringLiteral("sdpMLineIndex"), mLineIndex}};
  livekit::SignalRequest request;
  request.mutable_trickle()->set_target(wireTarget(target));
  request.mutable_trickle()->set_candidateinit(QJsonDocument(init).toJson(QJsonDocument::Compact).toStdString());
  return request;
}

livekit::SignalRequest addTrack(const QString& cid, const QString& name, livekit::TrackType type,
                                livekit::TrackSource source, bool muted, QSize size) {
  livekit::SignalRequest request;
  auto* add = request.mutable_add_track();
  add->set_cid(utf8(cid));
  add->set_name(utf8(name));
  add->set_type(type);
  add->set_source(source);
  add->set_muted(muted);
  // A default `QSize` is -1 by -1 and so not valid, which leaves both fields unset for tracks
  // without a picture. Casting it unchecked would send 4294967295.
  if (size.isValid()) {
    add->set_width(uint32_t(size.width()));
    add->set_height(uint32_t(size.height()));
  }
  return request;
}

livekit::SignalRequest mute(const QString& trackSid, bool muted) {
  livekit::SignalRequest request;
  request.mutable_mute()->set_sid(utf8(trackSid));
  request.mutable_mute()->set_muted(muted);
  return request;
}

livekit::SignalRequest leave(livekit::DisconnectReason reason) {
  livekit::SignalRequest request;
  request.mutable_leave()->set_reason(reason);
  request.mutable_leave()->set_action(livekit::LeaveRequest::DISCONNECT);
  return request;
}

// `timestampMs` is the sender's clock, against which the reply is later measured; `rttMs` is the
// previous result, 0 before there is one.
livekit::SignalRequest ping(qint64 timestampMs, qint64 rttMs) {
  livekit::SignalRequest request;
  request.mutable_ping_req()->set_timestamp(timestampMs);
  request.mutable_ping_req()->set_rtt(rttMs);
  return request;
}

// Only a string "candidate" is required, and it may be empty. A missing "sdpMid" becomes an empty
// string and a missing "sdpMLineIndex" becomes 0, so a caller cannot tell that 0 from a real first
// section.
std::optional<Candidate> readTrickle(const livekit::TrickleRequest& trickle) {
  QJsonParseError parseError{};
  const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(trickle.candidateinit()), &parseError);
  if (parseError.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject init = doc.object();
  if (!init.value(QStringLiteral("candidate")).isString()) return std::nullopt;
  Candidate out;
  // Any target other than SUBSCRIBER is read as the publisher.
  out.target = trickle.target() == livekit::SUBSCRIBER ? Target::Subscriber : Target::Publisher;
  out.candidate = init.value(QStringLiteral("candidate")).toString();
  out.mid = init.value(QStringLiteral("sdpMid")).toString();
  out.mLineIndex = init.value(QStringLiteral("sdpMLineIndex")).toInt();
  return out;
}

}  // namespace tolvane::signal

/*
 * Keeps the list of transceivers that ties local and remote tracks to the sections of a session
 * description. addTrack() gives a track a place in the list, offerSections() and offerCodecs()
 * turn the list into an offer's contents, and forSection() finds or adds the transceiver for a
 * described section. Once directions are negotiated, applyTo() hands them to the media session
 * with the tracks and codecs, and announce() reports remote tracks the far end has begun to send.
 * A section index below 0 marks a transceiver that has no section yet.
 */
#include "platform/rtc/rtp_transceiver.h"

#include <QMap>
#include <QSet>
#include <algorithm>

#include "platform/rtc/media_session.h"
#include "platform/rtc/peer_connection.h"

namespace tolvane::rtc {

namespace {

// "a=msid:<stream> <track>" of a section, else the stream id carried on an ssrc line.
QString streamIdOf(const sdp::Message& msg, int section) {
  const QString sdp = msg.toText();
  // Starts at -1 so that session-level lines, which come before the first m= line, belong to no
  // section.
  int current = -1;
  for (const QString& line : sdp.split(QStringLiteral("\r\n"))) {
    if (line.startsWith(QLatin1String("m="))) ++current;
    if (current != section) continue;
    if (line.startsWith(QLatin1String("a=msid:"))) return line.mid(7).section(QLatin1Char(' '), 0, 0);
    // The leading space is part of the match, hence the 6 below: in "a=ssrc:1 msid:s1 t1" it is
    // found at 8, and the text from 14 on gives "s1".
    const int at = line.indexOf(QLatin1String(" msid:"));
    if (line.startsWith(QLatin1String("a=ssrc:")) && at > 0) return line.mid(at + 6).section(QLatin1Char(' '), 0, 0);
  }
  return {};
}

}  // namespace

bool isMediaKind(const QString& kind) {
  return kind == QLatin1String("audio") || kind == QLatin1String("video");
}

void RtpSender::replaceTrack(const TrackPtr& track) {
  if (track_ == track) return;
  // Stored before the connection is told, so that it finds the new track in the sender it is
  // handed. Setting the same track again tells it nothing.
  track_ = track;
  if (pc_) pc_->sourceChanged(this);
}

// The kind is not checked here, which is why offerSections(), applyTo() and announce() filter by
// isMediaKind(). The remote track exists from the start, before any media arrives.
TransceiverPtr Transceivers::add(const QString& kind, Direction direction) {
  auto t = std::make_shared<RtpTransceiver>();
  t->kind_ = kind;
  t->direction_ = direction;
  t->sender_->pc_ = owner_;
  t->receiver_->track_ = std::make_shared<MediaStreamTrack>(kind, MediaStreamTrack::Origin::Remote);
  transceivers_ << t;
  return t;
}

std::shared_ptr<RtpSender> Transceivers::addTrack(const TrackPtr& track, const StreamPtr& stream) {
  if (!track || !isMediaKind(track->kind())) throw RtcError(QStringLiteral("TypeError"), QStringLiteral("No track"));
  // Both checks come before any change, so a throw leaves the list as it was.
  for (const auto& t : transceivers_) {
    if (t->sender_->track_ == track)
      throw RtcError(QStringLiteral("InvalidAccessError"), QStringLiteral("The track is already sent"));
  }
  TransceiverPtr target;
  for (const auto& t : transceivers_) {
    // Reuses an idle transceiver of the same kind, such as the receive-only one forSection() adds
    // for a far end's section, so the track goes out there instead of in a new section.
    if (t->kind_ == track->kind() && !t->sender_->track_ && !sends(t->direction_)) {
      target = t;
      break;
    }
  }
  if (!target) target = add(track->kind(), Direction::SendRecv);
  // Adds sending and keeps the receive half: RecvOnly becomes SendRecv, Inactive becomes SendOnly.
  // This and the stream ids are set before replaceTrack(), which calls into the connection.
  target->direction_ = makeDirection(true, receives(target->direction_));
  target->sender_->streamIds_ = stream ? QStringList{stream->id()} : QStringList{};
  target->sender_->replaceTrack(track);
  return target->sender_;
}

QList<std::shared_ptr<RtpSender>> Transceivers::senders() const {
  QList<std::shared_ptr<RtpSender>> out;
  for (const auto& t : transceivers_) out << t->sender_;
  return out;
}

QList<std::shared_ptr<RtpReceiver>> Transceivers::receivers() const {
  QList<std::shared_ptr<RtpReceiver>> out;
  for (const auto& t : transceivers_) out << t->receiver_;
  return out;
}

QList<TransceiverPtr> Transceivers::offerSections(const OfferOptions& options) {
  bool haveAudio = false;
  for (const auto& t : transceivers_) haveAudio = haveAudio || t->kind_ == QLatin1String("audio");
  if (options.offerToReceiveAudio == 1 && !haveAudio) add(QStringLiteral("audio"), Direction::RecvOnly);
  // The transceiver stays in the list and only loses its receive half: SendRecv becomes SendOnly,
  // RecvOnly becomes Inactive. The change outlasts this offer.
  if (options.offerToReceiveAudio == 0) {
    for (const auto& t : transceivers_) {
      if (t->kind_ == QLatin1String("audio")) t->direction_ = makeDirection(sends(t->direction_), false);
    }
  }
  QList<TransceiverPtr> sections;
  for (const auto& t : transceivers_) {
    if (isMediaKind(t->kind_)) sections << t;
  }
  std::sort(sections.begin(), sections.end(), [](const TransceiverPtr& a, const TransceiverPtr& b) {
    // Negotiated sections keep their place; new ones follow in the order they were added.
    const int ia = a->section_ < 0 ? 1 << 20 : a->section_;
    const int ib = b->section_ < 0 ? 1 << 20 : b->section_;
    return ia < ib;
  });
  return sections;
}

QList<QList<sdp::Codec>> Transceivers::offerCodecs(const QList<TransceiverPtr>& sections,
                                                   const std::vector<QList<sdp::Codec>>& negotiated) {
  QList<QList<sdp::Codec>> codecs;
  QList<bool> known;
  for (int i = 0; i < sections.size(); ++i) {
    // Negotiated codecs count only if the transceiver at this position really holds that section;
    // otherwise it gets the full supported list.
    known << (size_t(i) < negotiated.size() && !negotiated[size_t(i)].isEmpty() && sections[i]->section_ == i);
    const bool video = sections[i]->kind_ == QLatin1String("video");
    codecs << (known[i] ? negotiated[size_t(i)] : video ? sdp::supportedVideoCodecs() : sdp::supportedCodecs());
  }
  // Bundled sections share one transport, where a payload type names one codec: a new section's codec whose
  // number a negotiated section already uses (the far end's first offer chose it) takes a free one.
  QSet<int> taken;
  for (int i = 0; i < sections.size(); ++i) {
    if (!known[i]) continue;
    for (const sdp::Codec& c : codecs[i]) taken << c.payloadType;
  }
  for (int i = 0; i < sections.size(); ++i) {
    if (known[i]) continue;
    for (sdp::Codec& c : codecs[i]) {
      if (taken.contains(c.payloadType)) {
        // Numbers given out here count as taken too: with 96 negotiated, a new section's codecs 96
        // and 97 become 97 and 98.
        int free = 96;
        while (free < 127 && taken.contains(free)) ++free;
        c.payloadType = free;
      }
      taken << c.payloadType;
    }
  }
  return codecs;
}

// Searches from the strongest match to the weakest, each over the whole list, so a mid match late
// in the list beats an index match early in it. The result is not bound here: until its section or
// mid is set, a call for another section of that kind can return the same transceiver.
TransceiverPtr Transceivers::forSection(int section, const QString& kind, const QString& mid) {
  for (const auto& t : transceivers_) {
    if (!mid.isEmpty() && t->mid_ == mid) return t;
  }
  for (const auto& t : transceivers_) {
    if (t->section_ == section && t->kind_ == kind) return t;
  }
  for (const auto& t : transceivers_) {
    if (t->kind_ == kind && t->section_ < 0 && t->mid_.isEmpty()) return t;
  }
  // A section the far end offers that nothing here sends: receive only, as a browser does.
  return add(kind, Direction::RecvOnly);
}

QString Transceivers::midOf(int section) const {
  QString mid;
  for (const auto& t : transceivers_) {
    if (t->section_ == section) mid = t->mid_;
  }
  return mid;
}

void Transceivers::applyTo(MediaSession& session, const std::vector<QList<sdp::Codec>>& negotiated) const {
  for (const auto& t : transceivers_) {
    const int i = t->section_;
    if (i < 0 || i >= session.sectionCount() || !isMediaKind(t->kind_)) continue;
    // Without a negotiated direction the section neither sends nor receives.
    const Direction d = t->currentDirection_.value_or(Direction::Inactive);
    // The source before the codec: a video encoder is sized from its source, so the other order built one
    // for the default size only to replace it at once.
    session.setSource(i, t->sender_->track_);
    if (size_t(i) < negotiated.size() && !negotiated[size_t(i)].isEmpty())
      session.setSendCodec(i, negotiated[size_t(i)].first());
    session.setSending(i, sends(d));
    session.setReceiving(i, receives(d));
    session.setRemoteTrack(i, t->receiver_->track_);
  }
}

QList<Transceivers::Announced> Transceivers::announce(const sdp::Message& remote) {
  QMap<QString, StreamPtr> streams;
  for (const auto& t : transceivers_) {
    const int i = t->section_;
    // Each transceiver is announced once; port 0 marks a section that was rejected or switched
    // off.
    if (i < 0 || i >= remote.mediaCount() || t->trackAnnounced_ || remote.port(i) == 0) continue;
    if (!isMediaKind(t->kind_) || sdp::commonCodecs(remote.codecs(i)).isEmpty()) continue;
    // The remote description states the far end's own view, so its direction is tested without
    // reversed().
    if (!sends(remote.direction(i))) continue;
    t->trackAnnounced_ = true;
    QString id = streamIdOf(remote, i);
    if (id.isEmpty() || id == QLatin1String("-")) id = QStringLiteral("default");
    // The reference lets the new stream land in the map, so sections with the same id share one
    // stream within this call.
    StreamPtr& stream = streams[id];
    if (!stream) stream = std::make_shared<MediaStream>(id);
    stream->addTrack(t->receiver_->track_);
  }
  // A second pass, so that each stream already holds all its tracks when it is reported.
  // Transceivers announced by earlier calls pass the flag check but are in none of this call's
  // streams.
  QList<Announced> out;
  for (const auto& t : transceivers_) {
    if (!t->trackAnnounced_) continue;
    for (const auto& s : streams) {
      if (s->tracks().contains(t->receiver_->track_)) out << Announced{t->receiver_->track_, s, t};
    }
  }
  return out;
}

}  // namespace tolvane::rtc

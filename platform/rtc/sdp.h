#pragma once

// A small adapter over GStreamer's SDP parser and writer: the few things the media layer reads and rewrites
// in a session description (directions, codecs, ICE credentials, candidates), everything else kept as it is.

#include <gst/sdp/gstsdpmessage.h>

#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "platform/rtc/rtc_types.h"

namespace tolvane::rtc::sdp {

struct Codec {
  QString name;  // as written in a=rtpmap, e.g. "opus", "PCMU"
  int payloadType = -1;
  int clockRate = 0;
  int channels = 1;
  QString fmtp;  // parameters after the payload type, empty when none

  // Same codec, whatever payload type each end gave it.
  bool sameAs(const Codec& other) const;
  // Video codecs run on the 90 kHz RTP clock, audio ones on their sample rate.
  bool isVideo() const { return clockRate == 90000; }
  bool operator==(const Codec&) const = default;
};

// What this layer can encode and decode, in order of preference, with the payload types it offers.
QList<Codec> supportedCodecs();
// The video codecs this layer offers: VP8 alone, which every WebRTC end speaks.
QList<Codec> supportedVideoCodecs();
// The supported codecs among `offered`, with its payload types. Audio keeps the offer's order. Video is VP8
// when offered; H.264 (packetization mode 1) only when the offer has no VP8 and the encoder and decoder
// plug-ins are installed.
QList<Codec> commonCodecs(const QList<Codec>& offered);

class Message;
// `answer` with a rejected section (port 0, inactive) appended for every section of `offer` beyond its
// own: what an answer says to media added later that this end does not take.
QString withRejectedSections(const QString& answer, const Message& offer);

class Message {
 public:
  static std::optional<Message> parse(const QString& text);
  Message(const Message& other);
  Message& operator=(const Message& other);
  Message(Message&&) noexcept;
  Message& operator=(Message&&) noexcept;
  ~Message();

  QString toText() const;

  int mediaCount() const;
  QString kind(int index) const;
  int port(int index) const;
  QString mid(int index) const;
  // The section's own direction attribute, else the session's, else sendrecv.
  Direction direction(int index) const;
  void setDirection(int index, Direction direction);
  // Every audio/video section of the description set to `direction`.
  void setAllDirections(Direction direction);
  QString iceUfrag(int index) const;
  QString icePwd(int index) const;
  QString fingerprint(int index) const;
  QString setup(int index) const;
  void setSetup(int index, const QString& role);
  QList<Codec> codecs(int index) const;
  // Replaces the formats with `codecs` (rtpmap, fmtp and rtcp-fb lines follow).
  void setCodecs(int index, const QList<Codec>& codecs);
  QStringList candidates(int index) const;  // "candidate:..." attribute values
  bool hasEndOfCandidates(int index) const;
  void setCandidates(int index, const QStringList& candidates, bool endOfCandidates);
  // Raises the origin's session version by one, as every changed description must.
  void bumpVersion();
  QString originSessionId() const;
  quint64 originVersion() const;
  void setOrigin(const QString& sessionId, quint64 version);

  GstSDPMessage* raw() const { return msg_; }
  // Gives the message away (to a GstWebRTCSessionDescription); this object is empty afterwards.
  GstSDPMessage* release();

 private:
  explicit Message(GstSDPMessage* msg) : msg_(msg) {}
  const GstSDPMedia* media(int index) const;
  GstSDPMedia* mutableMedia(int index);
  QString mediaOrSessionAttribute(int index, const char* key) const;

  GstSDPMessage* msg_ = nullptr;
};

}  // namespace tolvane::rtc::sdp

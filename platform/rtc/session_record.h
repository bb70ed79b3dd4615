#pragma once

// What one peer connection has agreed with the far end: the descriptions in use and those of the exchange
// under way, what each section negotiated (codecs, this end's DTLS role), and the origin line our own
// descriptions number. An exchange that keeps the transport is written from this record alone, so the
// record also decides whether a remote offer can keep it and writes what an answer keeps of it.

#include <QList>
#include <QString>
#include <optional>
#include <vector>

#include "platform/rtc/rtc_types.h"
#include "platform/rtc/sdp.h"

namespace tolvane::rtc {

// `text` parsed, or an InvalidAccessError: a description from outside that cannot be read.
sdp::Message parseSessionDescription(const QString& text);

class SessionRecord {
 public:
  const std::optional<SessionDescription>& currentLocal() const { return currentLocal_; }
  const std::optional<SessionDescription>& currentRemote() const { return currentRemote_; }
  const std::optional<SessionDescription>& pendingLocal() const { return pendingLocal_; }
  const std::optional<SessionDescription>& pendingRemote() const { return pendingRemote_; }
  void setPendingLocal(const SessionDescription& description) { pendingLocal_ = description; }
  void setPendingRemote(const SessionDescription& description) { pendingRemote_ = description; }
  void dropPending();

  // Per section, the codecs negotiated on the transport in use (none: the section carries nothing).
  const std::vector<QList<sdp::Codec>>& negotiated() const { return negotiated_; }

  // Our description as sent: the first one names the session, each later one carries the next version.
  QString finishLocal(sdp::Message message);

  // Whether a remote offer can be taken on the transport in use: it keeps the ICE credentials of every
  // section agreed so far (sections are never removed). `renegotiation` tells whether such an offer of a
  // connection with data channels adds sections or gives a section another stream.
  bool offerKeepsTransport(const sdp::Message& offer, bool* renegotiation) const;
  // An answer to an offer that kept the credentials must keep them too.
  void checkAnswerKeepsCredentials(const sdp::Message& answer) const;
  // Our answer keeps the DTLS roles agreed before and takes the codecs shared with `remote`; with
  // `addedSections`, sections the record does not know yet take the shared codecs as well.
  void keepAgreed(sdp::Message& answer, const sdp::Message& remote, bool addedSections) const;

  // The exchange under way completed with our answer `description` (`msg` parsed) or the far end's.
  void agreeLocalAnswer(const SessionDescription& description, const sdp::Message& msg);
  void agreeRemoteAnswer(const SessionDescription& description, const sdp::Message& msg);

 private:
  void recordSections(const sdp::Message& msg, bool remoteAnswered);

  std::optional<SessionDescription> currentLocal_, currentRemote_, pendingLocal_, pendingRemote_;
  std::vector<QList<sdp::Codec>> negotiated_;
  std::vector<QString> dtlsRole_;
  QString sdpSessionId_;
  quint64 sdpVersion_ = 0;
};

}  // namespace tolvane::rtc

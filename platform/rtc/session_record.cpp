/*
 * Carries a peer connection from one offer and answer exchange to the next. Pending descriptions
 * become current in agreeLocalAnswer or agreeRemoteAnswer, which also have recordSections replace
 * the codecs and DTLS roles held per section. Later offers are compared with the current remote
 * description, and later answers get the recorded roles written back into them.
 * checkAnswerKeepsCredentials reads the current remote description without testing for one, so an
 * exchange must have been agreed before it is called.
 */
#include "platform/rtc/session_record.h"

#include <gst/sdp/sdp.h>

namespace tolvane::rtc {

sdp::Message parseSessionDescription(const QString& text) {
  auto msg = sdp::Message::parse(text);
  if (!msg)
    throw RtcError(QStringLiteral("InvalidAccessError"), QStringLiteral("The session description cannot be parsed"));
  return *msg;
}

namespace {

// A section's first value of an attribute, empty when it has none.
QString recordSectionAttribute(const sdp::Message& msg, int section, const char* key) {
  const GstSDPMedia* media = gst_sdp_message_get_media(msg.raw(), guint(section));
  const gchar* value = media ? gst_sdp_media_get_attribute_val(media, key) : nullptr;
  return value ? QString::fromUtf8(value) : QString();
}

// A media server renegotiating what it forwards: the offer adds sections, or a section carries another
// stream than before (a new SSRC in a section whose earlier track went away).
bool recordOfferChangesStreams(const sdp::Message& current, const sdp::Message& offer) {
  bool dataChannels = false;
  for (int i = 0; i < current.mediaCount(); ++i)
    dataChannels = dataChannels || (current.kind(i) == QLatin1String("application") && current.port(i) != 0);
  // Without an open data channel section in the current description the result is false, even when
  // the offer adds sections.
  if (!dataChannels) return false;
  if (offer.mediaCount() > current.mediaCount()) return true;
  for (int i = 0; i < current.mediaCount(); ++i) {
    // A value such as "1234 cname:x" is cut at its first space, so only "1234" is compared and a
    // new cname alone is no change. An offer section without an ssrc line is no change either.
    const QString now = recordSectionAttribute(offer, i, "ssrc").section(QLatin1Char(' '), 0, 0);
    if (!now.isEmpty() && now != recordSectionAttribute(current, i, "ssrc").section(QLatin1Char(' '), 0, 0))
      return true;
  }
  return false;
}

}  // namespace

void SessionRecord::dropPending() {
  pendingLocal_.reset();
  pendingRemote_.reset();
}

QString SessionRecord::finishLocal(sdp::Message message) {
  // The first description keeps its own origin. If that had version 2, the next call writes
  // version 3 under the same session id.
  if (sdpSessionId_.isEmpty()) {
    sdpSessionId_ = message.originSessionId();
    sdpVersion_ = message.originVersion();
  } else {
    message.setOrigin(sdpSessionId_, ++sdpVersion_);
  }
  return message.toText();
}

bool SessionRecord::offerKeepsTransport(const sdp::Message& offer, bool* renegotiation) const {
  *renegotiation = false;
  if (!currentRemote_) return false;
  // Sections are never removed; sections added later (video) are answered inactive on this transport,
  // unless the engine itself renegotiates them.
  const sdp::Message current = parseSessionDescription(currentRemote_->sdp);
  // A shorter offer fails here, so the loop, and the stream comparison after it, only read
  // sections that both descriptions have.
  bool keeps = current.mediaCount() <= offer.mediaCount();
  for (int i = 0; keeps && i < current.mediaCount(); ++i) {
    keeps = current.iceUfrag(i) == offer.iceUfrag(i) && current.icePwd(i) == offer.icePwd(i);
  }
  *renegotiation = keeps && recordOfferChangesStreams(current, offer);
  return keeps;
}

void SessionRecord::checkAnswerKeepsCredentials(const sdp::Message& answer) const {
  const sdp::Message current = parseSessionDescription(currentRemote_->sdp);
  for (int i = 0; i < answer.mediaCount(); ++i) {
    // Sections beyond those agreed so far have no earlier credentials to match, so they pass.
    if (i < current.mediaCount() && current.iceUfrag(i) != answer.iceUfrag(i)) {
      throw RtcError(QStringLiteral("InvalidAccessError"),
                     QStringLiteral("The answer changes ICE credentials of an offer that kept them"));
    }
  }
}

void SessionRecord::keepAgreed(sdp::Message& answer, const sdp::Message& remote, bool addedSections) const {
  for (int i = 0; i < answer.mediaCount(); ++i) {
    const bool known = size_t(i) < dtlsRole_.size();
    // Once one index is unknown all later ones are too, so the loop can end.
    if (!known && !addedSections) break;
    if (answer.port(i) == 0 || !isMediaKind(answer.kind(i))) continue;
    answer.setCodecs(i, sdp::commonCodecs(remote.codecs(i)));
    if (known) answer.setSetup(i, dtlsRole_[size_t(i)]);
  }
}

// Replaces the whole record, so nothing lingers from an earlier exchange. The role stored is this
// end's own, whichever side answered.
void SessionRecord::recordSections(const sdp::Message& msg, bool remoteAnswered) {
  negotiated_.assign(size_t(msg.mediaCount()), {});
  dtlsRole_.assign(size_t(msg.mediaCount()), QStringLiteral("active"));
  for (int i = 0; i < msg.mediaCount(); ++i) {
    negotiated_[size_t(i)] = sdp::commonCodecs(msg.codecs(i));
    // The far end's answer names its own role; ours is the other one.
    if (!remoteAnswered)
      dtlsRole_[size_t(i)] = msg.setup(i);
    else
      dtlsRole_[size_t(i)] =
          msg.setup(i) == QLatin1String("active") ? QStringLiteral("passive") : QStringLiteral("active");
  }
}

void SessionRecord::agreeLocalAnswer(const SessionDescription& description, const sdp::Message& msg) {
  recordSections(msg, false);
  currentLocal_ = description;
  // Must come before dropPending(), which clears the pending description copied here.
  currentRemote_ = pendingRemote_;
  dropPending();
}

void SessionRecord::agreeRemoteAnswer(const SessionDescription& description, const sdp::Message& msg) {
  recordSections(msg, true);
  currentLocal_ = pendingLocal_;
  currentRemote_ = description;
  // Stored as an answer whatever type the description arrived with.
  currentRemote_->type = SdpType::Answer;
  dropPending();
}

}  // namespace tolvane::rtc

#pragma once

// One SIP call leg as the engine holds it: a handle, not the call itself (the lane's user agent owns the
// session). In the program it wraps a stack session (`VarrowLaneCall`); the engine's tests script one.

#include "services/sip/call_enums.h"
#include "services/sip/lane_call_media.h"
#include "services/sip/remote_identity.h"
#include "services/sip/sip_call_view.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tolvane::rtc {
class PeerConnection;
}

namespace tolvane {

// What became of a REFER sent in a call, in the order it can happen.
enum class ReferProgress {
  Accepted,   // the far end took the REFER (2xx)
  Rejected,   // the REFER itself failed (an error answer, no answer, the connection went)
  Succeeded,  // the far end's final NOTIFY reports the new call answered
  Failed,     // the final NOTIFY reports the new call failed
};

// The dialog of a confirmed call as a REFER's Replaces names it.
struct LaneDialogIds {
  QString callId;
  QString localTag;
  QString remoteTag;
};

class LaneCall {
 public:
  virtual ~LaneCall() = default;
  virtual QString id() const = 0;
  // The session is over (ended, failed or cancelled): terminating it again would only throw.
  virtual bool isEnded() const = 0;
  // Cancels, rejects (with `statusCode`, e.g. 603) or ends the leg as its state requires; may throw.
  virtual void terminate(std::optional<int> statusCode = std::nullopt) = 0;
  // The identities and, for a call we received, the INVITE, for naming its queue; empty where not known.
  // The call's media connection, while it has one (its statistics feed the microphone meter).
  virtual rtc::PeerConnection* peerConnection() const = 0;
  virtual SipCallView callView() const = 0;
  // Who the session names as the far end now (a re-INVITE or a connected-line change may have changed it).
  virtual RemoteIdentitySources remoteIdentity() const = 0;
  // Whether we placed or received the session; none before the stack knows.
  virtual std::optional<CallDirection> direction() const = 0;

  // Starts the hold (or resume) re-INVITE: false when nothing was sent (not established, already so, another
  // offer in progress). `done` hears whether the far end took it; a refusal leaves the session as it was.
  virtual bool changeHold(bool hold, std::function<void(bool accepted)> done) = 0;
  // This end holds the call (the far end's hold does not count).
  virtual bool isLocallyHeld() const = 0;
  // Mutes the session's microphone and the audio it sends.
  virtual void setMuted(bool muted) = 0;
  // Sends one DTMF tone in the call; throws outside an answered call or for a character that is no tone.
  virtual void sendDtmf(const QString& tone) = 0;

  // The session's media for its recovery; none before the session has a peer connection.
  virtual std::shared_ptr<LaneCallMedia> media() const = 0;

  // A REFER may go out now: the call is answered and its dialog still open.
  virtual bool isReferReady() const = 0;
  // The confirmed dialog; none before the answer.
  virtual std::optional<LaneDialogIds> dialogIds() const = 0;
  // Sends a REFER in the call (with a Replaces naming `replaces`): false when nothing was sent. `progress`
  // hears the REFER's own answer and then the final result the far end reports; throws for a target that is
  // no SIP address.
  virtual bool refer(const QString& target, const QStringList& headers, const std::optional<LaneDialogIds>& replaces,
                     std::function<void(ReferProgress)> progress) = 0;
};

using LaneCallPtr = std::shared_ptr<LaneCall>;

}  // namespace tolvane

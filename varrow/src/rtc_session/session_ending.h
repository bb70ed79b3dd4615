#pragma once

// How one call ends at this end's wish: `terminate` cancels, rejects or sends BYE by the state, and a BYE
// that must not overtake our 2xx waits for the ACK. It also takes the far end's wish to end: a BYE in the
// confirmed dialog, and a CANCEL (or a BYE in the early dialog) for a call that still rings. And it reports
// the end (a failure, or an end after the call was answered) around the session's close, and decides what
// a lost in-dialog request does: in an established call its owner hears of it and the call stays, in any
// other state the call ends.

#include "varrow/core/enums.h"
#include "varrow/dialog/dialog.h"
#include "varrow/event_manager/error_cause.h"
#include "varrow/rtc_session/session_part_host.h"
#include "varrow/rtc_session/session_types.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varrow {

class Dialog;
class EventManager;
struct EventType;
class IncomingRequest;
class IncomingResponse;
class OutgoingRequest;
class RTCSession;
class SessionTimer;

class SessionEnding {
 public:
  // What the ending needs of its session (held by a queued end, and by the INVITE transaction's watcher until
  // the BYE waiting for the ACK went out; weakly by the handler that waits for the ACK).
  class Host : public virtual SessionPartHost {
   public:
    virtual void setSessionState(RtcSessionState state) = 0;
    virtual std::optional<Direction> sessionDirection() const = 0;
    virtual std::shared_ptr<OutgoingRequest> outgoingInvite() const = 0;
    virtual std::shared_ptr<IncomingRequest> incomingInvite() const = 0;
    virtual std::shared_ptr<Dialog> currentDialog() const = 0;
    // The dialog that carried the BYE is gone; the session lets go of it if it is still its own.
    virtual void dialogEnded(const std::shared_ptr<Dialog>& dialog) = 0;
    virtual std::shared_ptr<OutgoingRequest> sendInDialog(SipMethod method, DialogRequestOptions options) = 0;
    // What the session does with every request received inside it from now on.
    virtual void routeRequests(std::function<void(const std::shared_ptr<IncomingRequest>&)> handler) = 0;
    virtual SessionTimer& sessionTimer() = 0;
    // The session lets go of all it holds (connection, capture, timers, dialogs, its place in the agent's
    // table); once is enough, a second close does nothing.
    virtual void closeSession() = 0;
    virtual void emitLogged(const EventType& event, const QString& name) = 0;

   protected:
    ~Host() = default;
  };

  explicit SessionEnding(Host& host) : _host(host) {}

  // Throws InvalidStateError on a terminated session and for a status code the branch does not take
  // (TypeError for a cancel).
  void terminate(const TerminateOptions& options);
  // A BYE in the confirmed dialog: 200, and the end follows (once, however many BYEs cross).
  void receiveBye(const std::shared_ptr<IncomingRequest>& request);
  // The caller gave up on a call that still rings (CANCEL, or BYE in the early dialog): 487 to the INVITE.
  void receiveCancel(const std::shared_ptr<IncomingRequest>& request);

  // The call failed (before or instead of being answered): reported, the session closed in between.
  void fail(Originator originator, const std::shared_ptr<IncomingRequest>& request,
            const std::shared_ptr<IncomingResponse>& response, std::optional<int> statusCode, const QString& cause,
            const std::optional<QString>& reasonPhrase);
  // The answered call ended: the session closes, then the end is reported.
  void end(Originator originator, const std::shared_ptr<IncomingRequest>& request, const ErrorCause& cause);
  // The same after the event in hand, from the event loop.
  void endLater(Originator originator, const std::shared_ptr<IncomingRequest>& request, ErrorCause cause);
  // An in-dialog request got no answer; `outcome` hears it when the call stays.
  void requestLost(RequestLoss loss, const std::shared_ptr<EventManager>& outcome);

  // Set once a BYE went out or came in: the state stays until the end is reported, but the dialog takes no
  // further request of ours (no second BYE, no refresh, no re-offer, no INFO).
  bool byeExchanged() const { return _byeExchanged; }
  // The dialog kept for the BYE that waits for the ACK; the session's close leaves it registered.
  const std::shared_ptr<Dialog>& dialogKeptForAck() const { return _dialogKeptForAck; }
  // A cancel asked for before the INVITE went out or before its first 1xx: the INVITE's answers send it.
  bool cancelPending() const { return _cancelPending; }
  const std::optional<std::string>& cancelReason() const { return _cancelReason; }

 private:
  void _cancel(const TerminateOptions& options);
  void _reject(const TerminateOptions& options);
  void _bye(const TerminateOptions& options);
  void _byeAfterAck(const std::vector<std::string>& extraHeaders, const std::optional<std::string>& body,
                    const ErrorCause& cause);
  // True when the call stays: established, with the loss reported to `outcome`.
  bool _keepCallForLoss(const std::shared_ptr<EventManager>& outcome, const QString& reason);
  // An event of the call-event family, carrying the session.
  template <class E>
  E _callEvent();

  Host& _host;
  bool _byeExchanged = false;
  std::shared_ptr<Dialog> _dialogKeptForAck;
  bool _cancelPending = false;
  std::optional<std::string> _cancelReason;
};

}  // namespace varrow

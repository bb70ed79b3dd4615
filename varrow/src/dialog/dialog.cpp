/*
 * Keeps one SIP dialog's identity, sequence numbers, route set and remote target, and uses them to
 * build outgoing requests and screen incoming ones. create fills the state from a message and
 * registers the dialog with the user agent; receiveRequest passes a request to the owner only
 * after checkInDialogRequest accepts it. That check also watches the request's server transaction,
 * whose later states lower the pending flag or move the target. The registration ends once,
 * through terminate, the destructor or detachFromUa.
 */
#include "varrow/dialog/dialog.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/dialog/dialog_request_sender.h"
#include "varrow/message/incoming_message.h"
#include "varrow/message/outgoing_request.h"
#include "varrow/transactions/transaction.h"
#include "varrow/ua/ua.h"
#include "varrow/utils/sip_utils.h"

#include <algorithm>

namespace varrow {
namespace {

// The URI of the message's first Contact, or null when it has none that parses.
std::shared_ptr<URI> contactUri(IncomingMessage& message) {
  if (!message.hasHeader("contact")) return nullptr;
  std::optional<Value> contact = message.parseHeader("contact");
  if (!contact || contact->kind() != Value::Kind::NameAddr) return nullptr;
  return contact->nameAddr()->uri();
}

std::shared_ptr<URI> uriOf(const std::shared_ptr<NameAddrHeader>& header) { return header ? header->uri() : nullptr; }

// Calls `fn` with the transaction's new state at every change until it returns true. The handler holds
// neither the transaction nor itself, so it ends with the transaction.
void watchState(const std::shared_ptr<TransactionBase>& transaction, std::function<bool(TransactionState)> fn) {
  // The lambda needs its own handler to unsubscribe, but that pointer exists only after creation,
  // so a shared box is filled afterwards. The box holds it weakly, since a strong pointer would be
  // a cycle that keeps the handler alive for good.
  auto self = std::make_shared<std::weak_ptr<const std::function<void(const EventStateChanged&)>>>();
  std::weak_ptr<TransactionBase> weak = transaction;
  auto h = handler<EventStateChanged>([weak, self, fn = std::move(fn)](const EventStateChanged&) {
    auto t = weak.lock();
    if (!t || !fn(t->state())) return;
    if (auto me = self->lock()) t->remove<EventStateChanged>(me);
  });
  *self = h;
  transaction->on<EventStateChanged>(h);
}

// Null when the request carries no server transaction; callers then set up no watching.
std::shared_ptr<TransactionBase> serverTransactionOf(const IncomingRequest& request) {
  return std::dynamic_pointer_cast<TransactionBase>(request.server_transaction);
}

}  // namespace

DialogId DialogId::fromMap(const std::map<std::string, std::string>& map) {
  // A missing key gives an empty string rather than an error.
  const auto get = [&](const char* key) {
    auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
  };
  return DialogId{get("call_id"), get("local_tag"), get("remote_tag")};
}

std::shared_ptr<Dialog> Dialog::create(DialogOwner& owner, const std::shared_ptr<IncomingMessage>& message,
                                       DialogType type, int state) {
  // A Contact that does not parse leaves no target for the dialog's requests, like a missing one.
  std::shared_ptr<URI> target = contactUri(*message);
  if (!target) throw DialogError("unable to create a Dialog without Contact header field");

  std::shared_ptr<Dialog> dialog(new Dialog(owner, owner.ownerUa()));
  Dialog& d = *dialog;
  // For a response the status code overrides the state argument: 180 gives early, 200 confirmed,
  // and a missing code counts as 0, so early.
  if (auto response = std::dynamic_pointer_cast<IncomingResponse>(message))
    state = response->status_code.value_or(0) < 200 ? kEarly : kConfirmed;
  d._state = state;
  d._remoteTarget = target;
  std::vector<std::string> recordRoute = message->getHeaders("record-route");
  if (type == DialogType::UAS) {
    // Tags are stored from this side's view: the answering side owns the To tag, the calling side
    // the From tag.
    d._id = DialogId{message->call_id, message->to_tag.value_or(""), message->from_tag.value_or("")};
    d._remoteSeqnum = message->cseq;
    // The request that opened the dialog may still be waiting for its ACK, which carries the same
    // number.
    d._ackSeqnum = d._remoteSeqnum;
    d._localUri = uriOf(message->to);
    d._remoteUri = uriOf(message->from);
    d._routeSet = std::move(recordRoute);
  } else {
    d._id = DialogId{message->call_id, message->from_tag.value_or(""), message->to_tag.value_or("")};
    d._localSeqnum = message->cseq;
    d._localUri = uriOf(message->from);
    d._remoteUri = uriOf(message->to);
    // Each proxy puts its Record-Route on top, so a call through P1 then P2 lists P2, P1. The
    // caller must reverse that to reach P1 first, while the answering side uses it as received.
    std::reverse(recordRoute.begin(), recordRoute.end());
    d._routeSet = std::move(recordRoute);
  }
  d._ua->newDialog(d);
  // Raised only after registration returns, so if newDialog throws, the destructor does not try to
  // unregister.
  d._inUa = true;
  logger().d(QStringLiteral("%1 dialog created with status %2")
                 .arg(type == DialogType::UAS ? "UAS" : "UAC", state == kEarly ? "EARLY" : "CONFIRMED"));
  return dialog;
}

Dialog::~Dialog() { leaveUa(); }

UA& Dialog::ua() const {
  if (!_ua) throw InvalidStateError(QStringLiteral("the dialog's user agent is gone"));
  return *_ua;
}

// Clearing the flag makes repeated calls harmless: after terminate, the destructor does not
// unregister a second time.
void Dialog::leaveUa() {
  if (_inUa && _ua) _ua->destroyDialog(*this);
  _inUa = false;
}

// Forgets the user agent without calling back into it. From then on ua() throws, and createRequest
// with it.
void Dialog::detachFromUa() {
  _inUa = false;
  _ua = nullptr;
}

void Dialog::update(const IncomingMessage& message, DialogType type) {
  _state = kConfirmed;
  logger().d(QStringLiteral("dialog %1  changed to CONFIRMED state").arg(qText(_id.toString())));
  // The calling side takes its route set again from the confirming message, replacing the early
  // one; the answering side keeps the set from create.
  if (type == DialogType::UAC) {
    _routeSet = message.getHeaders("record-route");
    std::reverse(_routeSet.begin(), _routeSet.end());
  }
}

void Dialog::terminate() {
  logger().d(QStringLiteral("dialog %1 deleted").arg(qText(_id.toString())));
  leaveUa();
}

std::shared_ptr<OutgoingRequest> Dialog::createRequest(SipMethod method, const std::vector<std::string>& extraHeaders,
                                                       std::optional<std::string> body) {
  UA& agent = ua();  // before the counter moves: a dialog without its agent sends nothing
  // A dialog opened by a received request has no local number yet. A draw of 0.5 gives 5000, and
  // the first request that counts up goes out as 5001.
  if (!_localSeqnum) _localSeqnum = static_cast<std::int64_t>(mathRandomDouble() * 10000);
  // A CANCEL, or the ACK of a 2xx, carries the number of the INVITE it belongs to.
  if (method != SipMethod::CANCEL && method != SipMethod::ACK) *_localSeqnum += 1;
  OutgoingRequestParams params;
  params.cseq = _localSeqnum;
  params.call_id = _id.call_id;
  params.from_uri = _localUri;
  params.from_tag = _id.local_tag;
  params.to_uri = _remoteUri;
  params.to_tag = _id.remote_tag;
  params.route_set = _routeSet;
  return std::make_shared<OutgoingRequest>(method, _remoteTarget, &agent, params, extraHeaders, std::move(body));
}

std::shared_ptr<OutgoingRequest> Dialog::sendRequest(SipMethod method, DialogRequestOptions options) {
  auto handlers = options.eventHandlers ? options.eventHandlers : std::make_shared<EventManager>();
  auto request = createRequest(method, options.extraHeaders, std::move(options.body));
  DialogRequestSender::create(*this, request, handlers)->send();
  return request;
}

void Dialog::receiveRequest(const std::shared_ptr<IncomingRequest>& request) {
  // The owner may drop its last reference while handling the request, so this one keeps the dialog
  // alive until the call returns.
  auto keepAlive = shared_from_this();
  if (!checkInDialogRequest(request)) return;
  // An ACK uses up the awaited number, so a later copy with an outdated number is dropped by the
  // check above.
  if (request->method == SipMethod::ACK && _ackSeqnum) {
    _ackSeqnum.reset();
  } else if (request->method == SipMethod::INVITE) {
    _ackSeqnum = request->cseq;
  }
  _owner.receiveRequest(request);
}

// False means the request must go no further. It has then been answered here, except for a stale
// ACK, which gets no reply because SIP does not answer an ACK.
bool Dialog::checkInDialogRequest(const std::shared_ptr<IncomingRequest>& request) {
  const bool ack = request->method == SipMethod::ACK;
  if (!_remoteSeqnum) {
    _remoteSeqnum = request->cseq;
  } else if (request->cseq < *_remoteSeqnum) {
    // With 7 already seen, a BYE numbered 6 is answered with 500. An equal number passes on.
    if (!ack) {
      request->reply(500);
      return false;
    }
    // A late ACK passes only when it is the one the last INVITE still waits for.
    if (!_ackSeqnum || *_ackSeqnum != request->cseq) return false;
  } else if (request->cseq > *_remoteSeqnum) {
    // Gaps are accepted: 9 after 7 passes and becomes the new mark.
    _remoteSeqnum = request->cseq;
  }

  // The watchers below hold the dialog weakly, so an unfinished transaction does not prolong its
  // life.
  std::weak_ptr<Dialog> weak = weak_from_this();
  // An UPDATE without a body carries no offer, so it skips the collision checks.
  const bool offer = request->method == SipMethod::INVITE ||
                     (request->method == SipMethod::UPDATE && !request->body.empty());
  if (offer) {
    // Both sides have made an offer at once; 491 tells the peer that a request is pending here.
    if (_uacPendingReply) {
      request->reply(491);
      return false;
    }
    if (_uasPendingReply) {
      // Asks for a wait of whole seconds, at least one: a draw of 0.35 gives 3 + 1 = 4.
      const int retryAfter = static_cast<int>(mathRandomDouble() * 10) + 1;
      request->reply(500, std::nullopt, {"Retry-After:" + std::to_string(retryAfter)});
      return false;
    }
    // The flag is only raised where the answer's transaction can lower it again.
    if (auto transaction = serverTransactionOf(*request)) {
      _uasPendingReply = true;
      watchState(transaction, [weak](TransactionState state) {
        if (state != TransactionState::ACCEPTED && state != TransactionState::COMPLETED &&
            state != TransactionState::TERMINATED)
          return false;
        if (auto d = weak.lock()) d->_uasPendingReply = false;
        return true;
      });
      // Only an offer this side accepted moves the target.
      if (auto target = contactUri(*request)) {
        watchState(transaction, [weak, target](TransactionState state) {
          if (state == TransactionState::ACCEPTED)
            if (auto d = weak.lock()) d->_remoteTarget = target;
          // Never unsubscribes by itself; this watcher ends with the transaction.
          return false;
        });
      }
    }
  } else if (request->method == SipMethod::NOTIFY) {
    auto transaction = serverTransactionOf(*request);
    auto target = contactUri(*request);
    // For a NOTIFY it is COMPLETED that moves the target; without a transaction or a usable
    // Contact the target stays.
    if (transaction && target) {
      watchState(transaction, [weak, target](TransactionState state) {
        if (state == TransactionState::COMPLETED)
          if (auto d = weak.lock()) d->_remoteTarget = target;
        return false;
      });
    }
  }
  return true;
}

}  // namespace varrow

#pragma once

// Sends one request the stack originates through a new client transaction and hands the outcome to the
// caller's event manager, answering a 401 or 407 once with digest credentials (once more only for a stale
// nonce). The sender lives as long as its latest transaction reports to it.

#include "varrow/auth/digest_authentication.h"
#include "varrow/event_manager/event_manager.h"
#include "varrow/message/outgoing_request.h"

#include <memory>
#include <optional>

namespace varrow {

class UA;
class ClientTransaction;
class IncomingResponse;

class RequestSender : public std::enable_shared_from_this<RequestSender> {
 public:
  // Reports a transport error at once when the UA is closed by the user; it is made all the same.
  static std::shared_ptr<RequestSender> create(UA& ua, std::shared_ptr<OutgoingRequest> request,
                                               std::shared_ptr<EventManager> eventHandlers);

  void send();

  const std::shared_ptr<OutgoingRequest>& request() const { return _request; }
  std::shared_ptr<ClientTransaction> clientTransaction() const { return _clientTransaction.lock(); }

 private:
  RequestSender(UA& ua, std::shared_ptr<OutgoingRequest> request, std::shared_ptr<EventManager> eventHandlers);
  void receiveResponse(const std::shared_ptr<IncomingResponse>& response);

  UA& _ua;
  std::shared_ptr<EventManager> _eventHandlers;
  std::shared_ptr<OutgoingRequest> _request;
  std::optional<DigestAuthentication> _auth;
  bool _challenged = false;
  bool _staled = false;
  // The transaction holds the sender through its handlers, so the sender only watches it.
  std::weak_ptr<ClientTransaction> _clientTransaction;
};

}  // namespace varrow

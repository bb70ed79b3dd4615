#pragma once

// Sends one in-dialog request through a RequestSender and sorts its outcome for the dialog's owner:
// success (2xx), error (300-699), dialog error (408, 481: the dialog is gone or the peer is silent),
// timeout, transport error, and the re-send with credentials. While an offer of this side (INVITE, or
// UPDATE with a body) waits for its final answer, the dialog's uac pending reply flag is up.

#include "varrow/event_manager/event_manager.h"

#include <memory>

namespace varrow {

class Dialog;
class UA;
class OutgoingRequest;
class IncomingResponse;
class RequestSender;

class DialogRequestSender : public std::enable_shared_from_this<DialogRequestSender> {
 public:
  static std::shared_ptr<DialogRequestSender> create(Dialog& dialog, std::shared_ptr<OutgoingRequest> request,
                                                     std::shared_ptr<EventManager> eventHandlers);

  void send();
  const std::shared_ptr<OutgoingRequest>& request() const { return _request; }

 private:
  DialogRequestSender(Dialog& dialog, std::shared_ptr<OutgoingRequest> request,
                      std::shared_ptr<EventManager> eventHandlers);
  void receiveResponse(const std::shared_ptr<IncomingResponse>& response);
  void onAuthenticated(const std::shared_ptr<OutgoingRequest>& request);
  void releasePendingReply();

  // The owner may drop the dialog while the request is out; its outcome still reaches the caller.
  std::weak_ptr<Dialog> _dialog;
  UA& _ua;
  std::shared_ptr<OutgoingRequest> _request;
  std::shared_ptr<EventManager> _eventHandlers;
  // The request sender's transaction holds this sender through its handlers; the sender only watches it.
  std::weak_ptr<RequestSender> _requestSender;
  // Whether this request raised the dialog's uac pending reply flag and has not lowered it yet.
  bool _holdsPendingReply = false;
};

}  // namespace varrow

/*
 * Carries one in-dialog request from sending to its outcome. send() puts its own handlers between
 * the RequestSender and the caller's event manager, so the dialog's pending reply flag and CSeq
 * counter are up to date before the caller hears of an outcome. Those handlers hold this object by
 * shared pointer, which keeps it alive for as long as they exist.
 */
#include "varrow/dialog/dialog_request_sender.h"

#include "varrow/dialog/dialog.h"
#include "varrow/message/incoming_message.h"
#include "varrow/message/outgoing_request.h"
#include "varrow/request_sender/request_sender.h"
#include "varrow/transactions/client_transactions.h"

namespace varrow {

std::shared_ptr<DialogRequestSender> DialogRequestSender::create(Dialog& dialog, std::shared_ptr<OutgoingRequest> request,
                                                                 std::shared_ptr<EventManager> eventHandlers) {
  // send() calls shared_from_this(), so the object must be owned by a shared_ptr from the start;
  // std::make_shared cannot reach the private constructor.
  return std::shared_ptr<DialogRequestSender>(new DialogRequestSender(dialog, std::move(request), std::move(eventHandlers)));
}

DialogRequestSender::DialogRequestSender(Dialog& dialog, std::shared_ptr<OutgoingRequest> request,
                                         std::shared_ptr<EventManager> eventHandlers)
    : _dialog(dialog.weak_from_this()),
      _ua(dialog.ua()),
      _request(std::move(request)),
      _eventHandlers(eventHandlers ? std::move(eventHandlers) : std::make_shared<EventManager>()) {}

void DialogRequestSender::send() {
  auto self = shared_from_this();
  auto handlers = std::make_shared<EventManager>();
  handlers->on<EventOnRequestTimeout>([self](const EventOnRequestTimeout&) {
    self->releasePendingReply();
    self->_eventHandlers->emit(EventOnRequestTimeout{});
  });
  handlers->on<EventOnTransportError>([self](const EventOnTransportError&) {
    self->releasePendingReply();
    self->_eventHandlers->emit(EventOnTransportError{});
  });
  handlers->on<EventOnAuthenticated>([self](const EventOnAuthenticated& e) { self->onAuthenticated(e.request); });
  handlers->on<EventOnReceiveResponse>([self](const EventOnReceiveResponse& e) { self->receiveResponse(e.response); });

  auto sender = RequestSender::create(_ua, _request, handlers);
  _requestSender = sender;
  sender->send();

  const bool offer = _request->method == SipMethod::INVITE || (_request->method == SipMethod::UPDATE && _request->body && !_request->body->empty());
  auto transaction = sender->clientTransaction();
  auto dialog = _dialog.lock();
  // An outcome delivered inside send() above has already run releasePendingReply() while nothing
  // was held. Raising the flag for a terminated transaction would leave it up with no later event
  // to lower it.
  if (offer && dialog && transaction && transaction->state() != TransactionState::TERMINATED) {
    dialog->setUacPendingReply(true);
    _holdsPendingReply = true;
  }
}

void DialogRequestSender::onAuthenticated(const std::shared_ptr<OutgoingRequest>& request) {
  // The retry carries the next CSeq number; the dialog's counter follows it. The offer is still waiting, so
  // the pending reply flag stays up until the retry's own answer.
  if (auto dialog = _dialog.lock()) dialog->setLocalSeqnum(dialog->localSeqnum().value_or(0) + 1);
  EventOnAuthenticated event;
  event.request = request;
  _eventHandlers->emit(event);
}

void DialogRequestSender::releasePendingReply() {
  // Only the sender that raised the flag lowers it, and only once: the answer to a BYE sent while
  // an INVITE is waiting leaves the INVITE's flag up.
  if (!_holdsPendingReply) return;
  _holdsPendingReply = false;
  if (auto dialog = _dialog.lock()) dialog->setUacPendingReply(false);
}

void DialogRequestSender::receiveResponse(const std::shared_ptr<IncomingResponse>& response) {
  const int code = response->status_code.value_or(0);
  // A provisional answer such as 180, or a response without a status code (read as 0), settles
  // nothing, so the flag stays up.
  if (code < 200) return;
  releasePendingReply();
  // Tested before the ranges, because 408 and 481 would otherwise count as plain errors, as 486
  // does.
  if (code == 408 || code == 481) {
    EventOnDialogError event;
    event.response = response;
    _eventHandlers->emit(event);
  } else if (code < 300) {
    EventOnSuccessResponse event;
    event.response = response;
    _eventHandlers->emit(event);
  } else {
    EventOnErrorResponse event;
    event.response = response;
    _eventHandlers->emit(event);
  }
}

}  // namespace varrow

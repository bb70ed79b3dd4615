/*
 * Declares the base that holds a request with the event manager of its sender, and three
 * transaction kinds on top of it: INVITE, other requests, and the ACK for a 2xx. Objects come from
 * the static create() functions, which prepare the request, and do nothing until send() is called.
 * After that receiveResponse, onTransportError and the timers move the state on and report through
 * the shared event manager.
 */
#pragma once

// Client transactions: made by the request senders, they send a request and report its outcome to the
// sender's event manager (never to themselves). The transports are reliable, so requests are not
// retransmitted; the timers only end transactions.

#include "varrow/message/incoming_message.h"
#include "varrow/message/outgoing_request.h"
#include "varrow/transactions/transaction.h"

namespace varrow {

// Holds what the kinds have in common. It has no receiveResponse, because the ACK transaction
// takes no answers.
class ClientTransaction : public TransactionBase {
 public:
  const std::shared_ptr<OutgoingRequest>& request() const { return _request; }
  virtual void send() = 0;

 protected:
  ClientTransaction(TransactionOwner* owner, MessageTransport* transport, std::shared_ptr<OutgoingRequest> request,
                    std::shared_ptr<EventManager> eventHandlers, std::string id);
  // Makes the transaction id, which doubles as the Via branch; `multiplied` only lengthens the
  // number.
  static std::string branch(bool multiplied);
  void report(const std::shared_ptr<IncomingResponse>& response);

  // Shared with the sender and changed by create(), which writes the Via header into it.
  std::shared_ptr<OutgoingRequest> _request;
  // Never null after construction.
  std::shared_ptr<EventManager> _eventHandlers;
};

// The handle base is what the request points to, so that cancel() can be reached through the
// request.
class InviteClientTransaction final : public ClientTransaction, public InviteClientTransactionHandle {
 public:
  // Enters the table and becomes the request's transaction.
  static std::shared_ptr<InviteClientTransaction> create(TransactionOwner* owner, MessageTransport* transport,
                                                         std::shared_ptr<OutgoingRequest> request,
                                                         std::shared_ptr<EventManager> eventHandlers);
  ~InviteClientTransaction() override;
  const char* kind() const override { return "InviteClientTransaction"; }

  void send() override;
  void cancel(std::optional<std::string> reason) override;
  // Codes outside 100-699 are ignored.
  void receiveResponse(int code, const std::shared_ptr<IncomingResponse>& response);
  void onTransportError() override;
  void detached() override;
  void timer_B();
  void timer_D();
  void timer_M();

 private:
  using ClientTransaction::ClientTransaction;
  // Leaves the To header unset; the caller has to add it before sending.
  std::shared_ptr<OutgoingRequest> copyOfInvite(SipMethod method) const;
  void sendACK(const std::shared_ptr<IncomingResponse>& response);
  // Ends the state and the table entry, but emits no outcome; that is up to the caller.
  void terminate();

  TimerId _timerB = 0;
  TimerId _timerD = 0;
  TimerId _timerM = 0;
};

// Unlike the INVITE kind it does not link itself to the request and cannot be cancelled.
class NonInviteClientTransaction final : public ClientTransaction {
 public:
  static std::shared_ptr<NonInviteClientTransaction> create(TransactionOwner* owner, MessageTransport* transport,
                                                            std::shared_ptr<OutgoingRequest> request,
                                                            std::shared_ptr<EventManager> eventHandlers);
  ~NonInviteClientTransaction() override;
  const char* kind() const override { return "NonInviteClientTransaction"; }

  void send() override;
  void receiveResponse(int code, const std::shared_ptr<IncomingResponse>& response);
  void onTransportError() override;
  void timer_F();
  void timer_K();

 private:
  using ClientTransaction::ClientTransaction;
  // Runs from send() to the final answer.
  TimerId _timerF = 0;
  // Runs from the final answer to removal from the table.
  TimerId _timerK = 0;
};

// The ACK for a 2xx, sent through the dialog: no state, no timers, not in the table.
class AckClientTransaction final : public ClientTransaction {
 public:
  static std::shared_ptr<AckClientTransaction> create(TransactionOwner* owner, MessageTransport* transport,
                                                      std::shared_ptr<OutgoingRequest> request,
                                                      std::shared_ptr<EventManager> eventHandlers);
  const char* kind() const override { return "AckClientTransaction"; }
  void send() override;
  void onTransportError() override;

 private:
  using ClientTransaction::ClientTransaction;
};

}  // namespace varrow

#pragma once

// Server transactions: the user agent makes one for every incoming request that no running transaction
// absorbs; answers come in through `IncomingRequest.reply`. The transports are reliable, so nothing is
// retransmitted apart from the periodic re-send of a provisional answer to an INVITE.

#include "varrow/message/incoming_message.h"
#include "varrow/transactions/transaction.h"

namespace varrow {

class ServerTransaction : public TransactionBase, public ServerTransactionSink {
 public:
  // The request, while the transaction is in its table (the sanity checks compare new requests with it).
  std::shared_ptr<IncomingRequest> request() const { return _request; }
  // The request points back here; dropping it when the table lets go frees both.
  void detached() override { _request.reset(); }
  // The last answer sent, which a repeated request gets again.
  const std::shared_ptr<IncomingMessage>& lastResponse() const { return _lastResponse; }
  // Sends the last answer again; the result is not looked at.
  void resendLastResponse();

 protected:
  ServerTransaction(TransactionOwner* owner, MessageTransport* transport, const std::shared_ptr<IncomingRequest>& request);
  // Sends `response`; a failed send ends the transaction (and runs `onFailure`), else `onSuccess` runs.
  bool sendResponse(const std::shared_ptr<IncomingMessage>& response);

  std::shared_ptr<IncomingRequest> _request;
  std::shared_ptr<IncomingMessage> _lastResponse = std::make_shared<IncomingMessage>();
  bool _transportError = false;
};

class InviteServerTransaction final : public ServerTransaction {
 public:
  // Enters the table and answers 100 at once.
  static std::shared_ptr<InviteServerTransaction> create(TransactionOwner* owner, MessageTransport* transport,
                                                         const std::shared_ptr<IncomingRequest>& request);
  ~InviteServerTransaction() override;
  const char* kind() const override { return "InviteServerTransaction"; }

  void receiveResponse(int code, std::shared_ptr<IncomingMessage> response, std::function<void()> onSuccess,
                       std::function<void()> onFailure) override;
  void onTransportError() override;
  // The ACK for a 300-699 answer arrived: confirmed without a state-change event, ended on the next turn.
  void confirm();

  void resend_provisional();
  void timer_H();
  void timer_L();
  void timer_I();

 private:
  using ServerTransaction::ServerTransaction;
  void stopResend();

  TimerId _resendTimer = 0;
  TimerId _timerL = 0;
  TimerId _timerH = 0;
  TimerId _timerI = 0;
};

class NonInviteServerTransaction final : public ServerTransaction {
 public:
  static std::shared_ptr<NonInviteServerTransaction> create(TransactionOwner* owner, MessageTransport* transport,
                                                            const std::shared_ptr<IncomingRequest>& request);
  ~NonInviteServerTransaction() override;
  const char* kind() const override { return "NonInviteServerTransaction"; }

  void receiveResponse(int code, std::shared_ptr<IncomingMessage> response, std::function<void()> onSuccess,
                       std::function<void()> onFailure) override;
  void onTransportError() override;
  void timer_J();

 private:
  using ServerTransaction::ServerTransaction;
  void sendWithCallbacks(const std::shared_ptr<IncomingMessage>& response, const std::function<void()>& onSuccess,
                         const std::function<void()>& onFailure);

  TimerId _timerJ = 0;
};

}  // namespace varrow

#pragma once

// What every transaction shares: its id (the Via branch), its state with the state-change event, the
// transport its messages go through, and the owner whose table it enters and leaves. Transactions are held by
// shared pointer; their timers hold them only weakly, so a transaction that leaves the table ends with it.

#include "varrow/core/clock.h"
#include "varrow/event_manager/event_manager.h"
#include "varrow/message/message_context.h"

#include <memory>
#include <string>

namespace varrow {

enum class TransactionState { TRYING, PROCEEDING, CALLING, ACCEPTED, COMPLETED, TERMINATED, CONFIRMED };
QString toString(TransactionState state);

class TransactionBase;

// The user agent, as its transactions see it.
class TransactionOwner {
 public:
  virtual ~TransactionOwner() = default;
  // Adds the transaction to the table (and reports it).
  virtual void newTransaction(const std::shared_ptr<TransactionBase>& transaction) = 0;
  // Takes it out of the table (and reports it); nothing when it is not there.
  virtual void destroyTransaction(TransactionBase& transaction) = 0;
  // What client requests carry in their Via: the host and the transport token of the socket in use.
  virtual std::string viaHost() const = 0;
  virtual std::string viaTransport() const = 0;
  // The context that requests the transactions build (ACK, CANCEL) are made with.
  virtual UserAgentContext* requestContext() = 0;
};

class TransactionBase : public EventManager, public std::enable_shared_from_this<TransactionBase> {
 public:
  ~TransactionBase() override;

  const std::string& id() const { return _id; }
  TransactionState state() const { return _state; }
  // The class name, which with the id keys the transaction in its table.
  virtual const char* kind() const = 0;

  void stateChanged(TransactionState state);
  virtual void onTransportError() = 0;
  // The transaction left its table.
  virtual void detached() {}

 protected:
  TransactionBase(TransactionOwner* owner, MessageTransport* transport, std::string id);

  // A one-shot timer that holds the transaction weakly; replaces (and cancels) what `slot` held.
  void startTimer(TimerId& slot, qint64 ms, void (TransactionBase::*handler)());
  static void stopTimer(TimerId& slot);

  TransactionOwner* _ua;
  MessageTransport* _transport;
  std::string _id;
  TransactionState _state = TransactionState::TRYING;
};

}  // namespace varrow

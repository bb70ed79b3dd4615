/*
 * Turns transaction states into text, announces state changes and runs one-shot timers. The new
 * state is stored before its event goes out, so a listener that asks for the state gets the new
 * one.
 */
#include "varrow/transactions/transaction.h"

namespace varrow {

QString toString(TransactionState state) {
  // Indexed by the enum's value, so the order must match its declaration: COMPLETED is 4, the
  // fifth name.
  static const char* const names[] = {"TRYING", "PROCEEDING", "CALLING", "ACCEPTED", "COMPLETED", "TERMINATED", "CONFIRMED"};
  return QStringLiteral("TransactionState.") + QLatin1String(names[static_cast<int>(state)]);
}

TransactionBase::TransactionBase(TransactionOwner* owner, MessageTransport* transport, std::string id)
    : _ua(owner), _transport(transport), _id(std::move(id)) {}

TransactionBase::~TransactionBase() = default;

void TransactionBase::stateChanged(TransactionState state) {
  _state = state;
  emit(EventStateChanged{});
}

void TransactionBase::startTimer(TimerId& slot, qint64 ms, void (TransactionBase::*handler)()) {
  stopTimer(slot);
  std::weak_ptr<TransactionBase> weak = weak_from_this();
  TimerId* field = &slot;
  slot = setTimeout(
      [weak, field, handler] {
        // The locked pointer keeps the transaction alive until its handler returns, even if the
        // handler removes it from the table.
        auto self = weak.lock();
        if (!self) return;
        *field = 0;
        (self.get()->*handler)();
      },
      ms);
}

void TransactionBase::stopTimer(TimerId& slot) {
  clearTimeout(slot);
  slot = 0;
}

}  // namespace varrow

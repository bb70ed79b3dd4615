/*
 * Stores transactions under a key built from kind and id, and matches incoming requests against
 * that table. Whenever an entry leaves, the table is updated first and detached() is called
 * afterwards, while a local pointer still holds the transaction. checkTransaction looks up the
 * server transaction by the request's Via branch, then lets method and state decide whether the
 * request ends there.
 */
#include "varrow/transactions/transaction_bag.h"

#include "varrow/transactions/server_transactions.h"

#include <algorithm>
#include <utility>

namespace varrow {

std::string TransactionBag::_buildKey(std::string_view kind, std::string_view id) {
  return std::string(kind) + ":" + std::string(id);
}

void TransactionBag::addTransaction(const std::shared_ptr<TransactionBase>& transaction) {
  const std::string key = _buildKey(transaction->kind(), transaction->id());
  for (auto& entry : _entries) {
    if (entry.first == key) {
      // The new transaction takes over the old one's position. Adding the same object twice must
      // not detach it, hence the comparison.
      auto replaced = std::exchange(entry.second, transaction);
      if (replaced != transaction) replaced->detached();
      return;
    }
  }
  _entries.emplace_back(key, transaction);
}

void TransactionBag::removeTransaction(const TransactionBase& transaction) {
  const std::string key = _buildKey(transaction.kind(), transaction.id());
  // Only this very transaction: a newer one under the same key stays.
  auto it = std::find_if(_entries.begin(), _entries.end(),
                         [&](const auto& entry) { return entry.first == key && entry.second.get() == &transaction; });
  if (it == _entries.end()) return;
  auto removed = std::move(it->second);
  _entries.erase(it);
  removed->detached();
}

std::shared_ptr<TransactionBase> TransactionBag::getTransaction(std::string_view kind, std::string_view id) const {
  const std::string key = _buildKey(kind, id);
  for (const auto& entry : _entries)
    if (entry.first == key) return entry.second;
  return nullptr;
}

std::vector<std::shared_ptr<TransactionBase>> TransactionBag::getAll(std::string_view kind) const {
  std::vector<std::shared_ptr<TransactionBase>> all;
  for (const auto& entry : _entries)
    if (entry.second->kind() == kind) all.push_back(entry.second);
  return all;
}

std::vector<std::shared_ptr<TransactionBase>> TransactionBag::removeAll() {
  std::vector<std::shared_ptr<TransactionBase>> all;
  for (auto& entry : _entries) all.push_back(std::move(entry.second));
  _entries.clear();
  // Called only once the table is empty, so a removeTransaction made from detached() finds nothing
  // and returns.
  for (const auto& transaction : all) transaction->detached();
  return all;
}

bool checkTransaction(TransactionBag& transactions, const std::shared_ptr<IncomingRequest>& request) {
  // A request without a branch is looked up under an empty id.
  const std::string branch = request->via_branch.value_or(std::string());
  const auto inviteTransaction = [&] {
    // The cast relies on the kind in the key naming the object's real class.
    return std::static_pointer_cast<InviteServerTransaction>(transactions.getTransaction("InviteServerTransaction", branch));
  };
  switch (request->method.value_or(SipMethod::GET)) {
    case SipMethod::INVITE: {
      auto t = inviteTransaction();
      if (!t) return false;
      // A repeated INVITE is absorbed in every state, but answered again only while PROCEEDING.
      if (t->state() == TransactionState::PROCEEDING) t->resendLastResponse();
      return true;
    }
    case SipMethod::ACK: {
      auto t = inviteTransaction();
      if (!t) return false;
      if (t->state() == TransactionState::COMPLETED) {
        t->confirm();
        return true;
      }
      // In any state but COMPLETED the ACK is left to the user agent.
      return false;
    }
    case SipMethod::CANCEL: {
      auto t = inviteTransaction();
      if (!t) {
        request->reply_sl(481);
        return true;
      }
      request->reply_sl(200);
      // The CANCEL has its 200 by now. Only while the INVITE is still PROCEEDING is there
      // something to cancel, so only then does the user agent go on with it.
      return t->state() != TransactionState::PROCEEDING;
    }
    default: {
      auto t = std::static_pointer_cast<NonInviteServerTransaction>(
          transactions.getTransaction("NonInviteServerTransaction", branch));
      if (!t) return false;
      if (t->state() == TransactionState::PROCEEDING || t->state() == TransactionState::COMPLETED) t->resendLastResponse();
      return true;
    }
  }
}

}  // namespace varrow

#pragma once

// The transaction table of one user agent, keyed by class name and id, in insertion order; and the rule by
// which an incoming request finds its server transaction.

#include "varrow/message/incoming_message.h"
#include "varrow/transactions/transaction.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace varrow {

class TransactionBag {
 public:
  TransactionBag() = default;
  ~TransactionBag() { removeAll(); }
  TransactionBag(const TransactionBag&) = delete;
  TransactionBag& operator=(const TransactionBag&) = delete;

  void addTransaction(const std::shared_ptr<TransactionBase>& transaction);
  void removeTransaction(const TransactionBase& transaction);
  std::shared_ptr<TransactionBase> getTransaction(std::string_view kind, std::string_view id) const;
  int countTransactions() const { return static_cast<int>(_entries.size()); }
  std::vector<std::shared_ptr<TransactionBase>> getAll(std::string_view kind) const;
  std::vector<std::shared_ptr<TransactionBase>> removeAll();


 private:
  static std::string _buildKey(std::string_view kind, std::string_view id);
  std::vector<std::pair<std::string, std::shared_ptr<TransactionBase>>> _entries;
};

// True when a running server transaction absorbed `request`; false when the user agent must go on with it.
bool checkTransaction(TransactionBag& transactions, const std::shared_ptr<IncomingRequest>& request);

}  // namespace varrow

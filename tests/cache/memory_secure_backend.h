#pragma once

// An in-memory credential store for unit tests: shared entries (so a test can look inside), an operation
// log and failures on demand.

#include "cache/secure_store.h"

#include <QMap>
#include <QStringList>

#include <memory>

namespace tolvane::test {

struct MemorySecrets {
  QMap<QString, QString> entries;
  QStringList operations;  // "read key", "write key", "remove key"
  bool failAll = false;
  bool failWrites = false;
};

class MemorySecureBackend : public SecureBackend {
 public:
  explicit MemorySecureBackend(std::shared_ptr<MemorySecrets> state) : state_(std::move(state)) {}

  QCoro::Task<std::optional<QString>> read(QString key) override {
    state_->operations << QStringLiteral("read ") + key;
    if (state_->failAll) throw SecureStoreError("store unavailable");
    auto it = state_->entries.constFind(key);
    if (it == state_->entries.constEnd()) co_return std::nullopt;
    co_return *it;
  }
  QCoro::Task<void> write(QString key, QString value) override {
    state_->operations << QStringLiteral("write ") + key;
    if (state_->failAll || state_->failWrites) throw SecureStoreError("store unavailable");
    state_->entries.insert(key, value);
    co_return;
  }
  QCoro::Task<void> remove(QString key) override {
    state_->operations << QStringLiteral("remove ") + key;
    if (state_->failAll) throw SecureStoreError("store unavailable");
    state_->entries.remove(key);
    co_return;
  }

 private:
  std::shared_ptr<MemorySecrets> state_;
};

}  // namespace tolvane::test

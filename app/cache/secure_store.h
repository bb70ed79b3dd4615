#pragma once

// The operating system's credential store. `SecureBackend` is one raw entry per key (qtkeychain in the
// program, an in-memory fake in unit tests); `SecureStore` above it splits values that exceed the backend's
// entry limit (2560 bytes on Windows) into numbered entries and joins them again on reading.

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace tolvane {

// A failure of the credential store. Its text never holds a stored value.
class SecureStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SecureBackend {
 public:
  virtual ~SecureBackend() = default;
  // The entry's text, or nullopt when there is none; throws SecureStoreError on any other failure.
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  virtual QCoro::Task<void> write(QString key, QString value) = 0;
  // Deleting an entry that does not exist succeeds.
  virtual QCoro::Task<void> remove(QString key) = 0;
};

// Entries under the service name in the system's keyring (Secret Service on Linux, Credential Manager on
// Windows). Never falls back to a plain-text file.
class KeychainBackend final : public SecureBackend {
 public:
  explicit KeychainBackend(QString service);
  // Keyring requests of this process not yet answered (their callers wait until then).
  static int jobsInFlight();
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;

 private:
  QString service_;
};

class SecureStore {
 public:
  // Largest value one Windows credential holds.
  static constexpr int kWindowsEntryLimit = 2560;
  // The limit for this platform; 0 means no limit.
  static int platformEntryLimit();

  explicit SecureStore(std::unique_ptr<SecureBackend> backend, int maxEntryBytes = platformEntryLimit());

  QCoro::Task<std::optional<QString>> read(QString key);
  QCoro::Task<void> write(QString key, QString value);
  QCoro::Task<void> remove(QString key);

  // Name of the n-th piece (1-based) of a split value.
  static QString pieceKey(const QString& key, int n);

 private:
  std::shared_ptr<SecureBackend> backend_;
  int limit_;
};

}  // namespace tolvane

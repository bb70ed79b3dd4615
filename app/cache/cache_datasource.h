#pragma once

// Access to the two local stores: the JSON key-value file (settings, sessions without their secrets,
// caches) and the operating system's credential store (every secret). One process-wide instance.

#include "cache/json_file_store.h"
#include "cache/secure_store.h"
#include "models/base_response_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace tolvane {

class CacheDatasource : public QObject {
  Q_OBJECT
 public:
  // The user's store file and the system keyring.
  CacheDatasource();
  // A store at `filePath` over `secureBackend` (tests, benchmarks).
  CacheDatasource(QString filePath, std::unique_ptr<SecureBackend> secureBackend,
                  int maxSecureEntryBytes = SecureStore::platformEntryLimit(),
                  qint64 saveDelayMs = JsonFileStore::kDefaultSaveDelayMs);
  ~CacheDatasource() override;

  static CacheDatasource& instance();
  static QString defaultFilePath();

  // Reads the file; every other operation opens it on first use as well.
  void open();

  // Key-value store, quiet form.
  std::optional<Json> read(const QString& key);
  void write(const QString& key, Json value);
  void remove(const QString& key);

  // Logged form: a debug line per call (the value read is logged, a written one never is).
  std::optional<Json> readLogged(const QString& key);
  void writeLogged(const QString& key, Json value);
  void removeLogged(const QString& key);

  // Credential store. A secret an earlier install left in the key-value file under the same key is moved on
  // its first read, and removed from the file once the credential store's entry is written or deleted.
  QCoro::Task<std::optional<QString>> readSecure(QString key);
  QCoro::Task<void> writeSecure(QString key, QString value);
  QCoro::Task<void> deleteSecure(QString key);

  // Saves pending key-value changes now (also done at quit).
  bool flush();
  JsonFileStore& file() { return file_; }

 private:
  void dropFileCopy(const QString& key);

  JsonFileStore file_;
  SecureStore secure_;
};

}  // namespace tolvane

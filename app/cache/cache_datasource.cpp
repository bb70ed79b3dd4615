#include "cache/cache_datasource.h"

#include "core/registry.h"
#include "core/utils/app_logger.h"

#include <QPointer>
#include <QStandardPaths>

namespace tolvane {
namespace {

std::string k(const QString& key) { return key.toStdString(); }

QString valueText(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  return QString::fromStdString(value.dump());
}

}  // namespace

QString CacheDatasource::defaultFilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/local_store.json");
}

CacheDatasource::CacheDatasource()
    : CacheDatasource(defaultFilePath(), std::make_unique<KeychainBackend>(QStringLiteral("com.zelqor.tolvane"))) {}

CacheDatasource::CacheDatasource(QString filePath, std::unique_ptr<SecureBackend> secureBackend, int maxSecureEntryBytes,
                                 qint64 saveDelayMs)
    : file_(std::move(filePath), saveDelayMs), secure_(std::move(secureBackend), maxSecureEntryBytes) {}

CacheDatasource::~CacheDatasource() = default;

CacheDatasource& CacheDatasource::instance() { return Registry::instance().service<CacheDatasource>(); }

void CacheDatasource::open() { file_.load(); }

std::optional<Json> CacheDatasource::read(const QString& key) {
  open();
  return file_.read(k(key));
}

void CacheDatasource::write(const QString& key, Json value) {
  open();
  file_.write(k(key), std::move(value));
}

void CacheDatasource::remove(const QString& key) {
  open();
  file_.remove(k(key));
}

std::optional<Json> CacheDatasource::readLogged(const QString& key) {
  auto value = read(key);
  logDebug(QStringLiteral("[Cache] Read key: ") + key + QStringLiteral(", value: ") +
               (value ? valueText(*value) : QStringLiteral("null")),
           {.showStack = false});
  return value;
}

void CacheDatasource::writeLogged(const QString& key, Json value) {
  write(key, std::move(value));
  logDebug(QStringLiteral("[Cache] Write key: ") + key, {.showStack = false});
}

void CacheDatasource::removeLogged(const QString& key) {
  remove(key);
  logDebug(QStringLiteral("[Cache] Deleted key: ") + key, {.showStack = false});
}

QCoro::Task<std::optional<QString>> CacheDatasource::readSecure(QString key) {
  // The credential store answers asynchronously; the datasource may be disposed meanwhile (a sign-out at quit,
  // a restart of the registry), and then only the answer itself is handed back.
  const QPointer<CacheDatasource> self(this);
  std::optional<QString> stored = co_await secure_.read(key);
  if (!self) co_return stored;
  if (stored) {
    // A copy an earlier install left in the file is stale once the credential store holds the key.
    dropFileCopy(key);
    co_return stored;
  }
  std::optional<Json> legacy = read(key);
  if (!legacy) co_return std::nullopt;
  const QString text = valueText(*legacy);
  co_await secure_.write(key, text);
  if (self) dropFileCopy(key);
  co_return text;
}

QCoro::Task<void> CacheDatasource::writeSecure(QString key, QString value) {
  const QPointer<CacheDatasource> self(this);
  co_await secure_.write(key, value);
  if (self) dropFileCopy(key);
}

QCoro::Task<void> CacheDatasource::deleteSecure(QString key) {
  const QPointer<CacheDatasource> self(this);
  co_await secure_.remove(key);
  if (self) dropFileCopy(key);
}

void CacheDatasource::dropFileCopy(const QString& key) {
  // A copy an earlier install left in the file would outlive the secret it stood for; it leaves the disk now.
  if (!read(key)) return;
  remove(key);
  flush();
}

bool CacheDatasource::flush() { return file_.flush(); }

}  // namespace tolvane

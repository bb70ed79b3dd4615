#include "cache/secure_store.h"

#include <QCoro/QCoroSignal>
#include <QStringList>

#include <algorithm>

#include <qt6keychain/keychain.h>

namespace tolvane {
namespace {

// The head entry of a split value: the marker, then the number of pieces. A value that happens to begin
// with the marker is always stored split, so reading is never ambiguous.
const QString kSplitMarker = QStringLiteral("\u0001tolvane-split:");

// Cuts `text` into pieces of at most `limit` UTF-8 bytes without cutting a character (or surrogate pair).
QStringList splitUtf8(const QString& text, int limit) {
  QStringList pieces;
  QString current;
  int bytes = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    qsizetype len = 1;
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) len = 2;
    const QString ch = text.mid(i, len);
    const int chBytes = static_cast<int>(ch.toUtf8().size());
    if (bytes + chBytes > limit && !current.isEmpty()) {
      pieces << current;
      current.clear();
      bytes = 0;
    }
    current += ch;
    bytes += chBytes;
    i += len - 1;
  }
  if (!current.isEmpty() || pieces.isEmpty()) pieces << current;
  return pieces;
}

int jobsRunning = 0;

template <typename JobT>
QCoro::Task<std::unique_ptr<JobT>> runJob(std::unique_ptr<JobT> job) {
  job->setAutoDelete(false);
  job->start();
  ++jobsRunning;
  co_await qCoro(job.get(), &QKeychain::Job::finished);
  --jobsRunning;
  co_return job;
}

}  // namespace

int KeychainBackend::jobsInFlight() { return jobsRunning; }

KeychainBackend::KeychainBackend(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainBackend::read(QString key) {
  auto job = std::make_unique<QKeychain::ReadPasswordJob>(service_);
  job->setKey(key);
  job = co_await runJob(std::move(job));
  if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
  if (job->error() != QKeychain::NoError) {
    throw SecureStoreError("credential store read failed: " + job->errorString().toStdString());
  }
  co_return job->textData();
}

QCoro::Task<void> KeychainBackend::write(QString key, QString value) {
  auto job = std::make_unique<QKeychain::WritePasswordJob>(service_);
  job->setKey(key);
  job->setTextData(value);
  job = co_await runJob(std::move(job));
  if (job->error() != QKeychain::NoError) {
    throw SecureStoreError("credential store write failed: " + job->errorString().toStdString());
  }
}

QCoro::Task<void> KeychainBackend::remove(QString key) {
  auto job = std::make_unique<QKeychain::DeletePasswordJob>(service_);
  job->setKey(key);
  job = co_await runJob(std::move(job));
  if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
    throw SecureStoreError("credential store delete failed: " + job->errorString().toStdString());
  }
}

int SecureStore::platformEntryLimit() {
#ifdef Q_OS_WIN
  return kWindowsEntryLimit;
#else
  return 0;
#endif
}

SecureStore::SecureStore(std::unique_ptr<SecureBackend> backend, int maxEntryBytes)
    : backend_(std::move(backend)), limit_(maxEntryBytes) {}

QString SecureStore::pieceKey(const QString& key, int n) { return key + QStringLiteral("#part") + QString::number(n); }

namespace {
// The piece count of a head entry, or 0 when the entry holds the value itself.
int pieceCount(const QString& head) {
  if (!head.startsWith(kSplitMarker)) return 0;
  bool ok = false;
  const int n = QStringView(head).mid(kSplitMarker.size()).toInt(&ok);
  return ok && n > 0 ? n : -1;
}
}  // namespace

QCoro::Task<std::optional<QString>> SecureStore::read(QString key) {
  // The store may go while a call waits on the keyring (an account reset): the frame keeps what it uses.
  const std::shared_ptr<SecureBackend> backend = backend_;
  std::optional<QString> head = co_await backend->read(key);
  if (!head) co_return std::nullopt;
  const int pieces = pieceCount(*head);
  if (pieces == 0) co_return head;
  if (pieces < 0) throw SecureStoreError("credential store entry is damaged");
  QString value;
  for (int n = 1; n <= pieces; ++n) {
    const QString name = pieceKey(key, n);
    std::optional<QString> piece = co_await backend->read(name);
    if (!piece) throw SecureStoreError("credential store entry is incomplete");
    value += *piece;
  }
  co_return value;
}

QCoro::Task<void> SecureStore::write(QString key, QString value) {
  // The store may go while a call waits on the keyring (an account reset): the frame keeps what it uses.
  const std::shared_ptr<SecureBackend> backend = backend_;
  const int limit = limit_;
  // Pieces a longer earlier value left behind are removed after the new head is in place.
  int previousPieces = 0;
  const std::optional<QString> old = co_await backend->read(key);
  if (old) previousPieces = std::max(0, pieceCount(*old));

  const bool fits = limit <= 0 || value.toUtf8().size() <= limit;
  if (fits && !value.startsWith(kSplitMarker)) {
    co_await backend->write(key, value);
  } else {
    const QStringList pieces = splitUtf8(value, limit > 0 ? limit : static_cast<int>(value.toUtf8().size()) + 1);
    for (int n = 1; n <= pieces.size(); ++n) {
      const QString name = pieceKey(key, n);
      const QString piece = pieces.at(n - 1);
      co_await backend->write(name, piece);
    }
    const QString head = kSplitMarker + QString::number(pieces.size());
    co_await backend->write(key, head);
    for (int n = static_cast<int>(pieces.size()) + 1; n <= previousPieces; ++n) {
      const QString name = pieceKey(key, n);
      co_await backend->remove(name);
    }
    co_return;
  }
  for (int n = 1; n <= previousPieces; ++n) {
    const QString name = pieceKey(key, n);
    co_await backend->remove(name);
  }
}

QCoro::Task<void> SecureStore::remove(QString key) {
  // The store may go while a call waits on the keyring (an account reset): the frame keeps what it uses.
  const std::shared_ptr<SecureBackend> backend = backend_;
  int pieces = 0;
  const std::optional<QString> head = co_await backend->read(key);
  if (head) pieces = std::max(0, pieceCount(*head));
  co_await backend->remove(key);
  for (int n = 1; n <= pieces; ++n) {
    const QString name = pieceKey(key, n);
    co_await backend->remove(name);
  }
}

}  // namespace tolvane

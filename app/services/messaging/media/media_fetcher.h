#pragma once

// The bytes of message media on the web, shared by the image tiles, the image preview, saving and the
// message clipboard: fetched once and kept in memory (bounded, oldest first out). Only addresses of the
// configured media store or backend are fetched (server metadata decides the address), over verified TLS,
// within 30 seconds on the kernel clock and up to a size cap.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

#include "core/config/app_config.h"

class QNetworkAccessManager;

namespace tolvane {

class MediaFetcher : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kTimeLimitMs = 30'000;
  static constexpr qint64 kMaxBytes = 64 * 1024 * 1024;
  static constexpr qint64 kCacheBytes = 96 * 1024 * 1024;

  explicit MediaFetcher(AppConfig config = AppConfig::current(), QObject* parent = nullptr);
  ~MediaFetcher() override;
  // The program's one fetcher (made on first use with the current configuration).
  static MediaFetcher& instance();

  // The bytes kept for `url`, without touching the network.
  std::optional<QByteArray> cached(const QString& url) const;
  // The body of a 200 answer, or none (refused address, failure, time-out, empty or oversized body).
  QCoro::Task<std::optional<QByteArray>> fetch(QString url);

 private:
  void keep(const QString& url, const QByteArray& bytes);

  AppConfig config_;
  QNetworkAccessManager* network_;
  QHash<QString, QByteArray> cache_;
  QStringList order_;
  qint64 cachedBytes_ = 0;
};

}  // namespace tolvane

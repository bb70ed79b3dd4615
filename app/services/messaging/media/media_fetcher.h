#pragma once

// The bytes of message media on the web, shared by the image views and tiles, the image preview, saving and
// the message clipboard: fetched once and kept as files in the application's media cache folder, one file per
// address (bounded, least recently stored first out), so they survive the session without staying in memory.
// Only addresses of the configured media store or backend are fetched (server metadata decides the address),
// over verified TLS, within 30 seconds on the kernel clock and up to a size cap.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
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

  // Follows the current configuration at every fetch.
  explicit MediaFetcher(QObject* parent = nullptr);
  explicit MediaFetcher(AppConfig config, QObject* parent = nullptr);
  ~MediaFetcher() override;
  // The program's one fetcher, following the current configuration.
  static MediaFetcher& instance();

  // The folder of the cached files (under the user's cache location).
  static QString folder();
  // The file kept for `url` when there is one and it is not empty.
  std::optional<QString> cachedFile(const QString& url) const;
  // The bytes kept for `url`, without touching the network.
  std::optional<QByteArray> cached(const QString& url) const;
  // The body of a 200 answer, or none (refused address, failure, time-out, empty or oversized body).
  QCoro::Task<std::optional<QByteArray>> fetch(QString url);

 private:
  void keep(const QString& url, const QByteArray& bytes);

  AppConfig config() const { return config_.value_or(AppConfig::current()); }

  std::optional<AppConfig> config_;
  QNetworkAccessManager* network_;
};

}  // namespace tolvane

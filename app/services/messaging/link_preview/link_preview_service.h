#pragma once

// The preview card of a link in a message: asks the video sites' oEmbed endpoints for their links, else
// reads the page's tags. Hits and misses are kept in memory for the process and in the key-value store
// (previews 7 days, misses 6 hours; the store keeps at most `kStoreCap` links, oldest dropped first). Any
// number of cards for one link share one lookup.
//
// A message decides what is fetched, so only https pages on public hosts are fetched: every hop of a
// redirect is checked the same way, the page is read up to 512 KiB, the whole answer must come within
// 8 seconds (kernel clock), and a picture must be https too. A refused link is still shown as a link.

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <optional>

#include "core/config/app_config.h"
#include "core/async.h"
#include "models/link_preview_model.h"
#include "services/messaging/link_preview/link_preview_text.h"
#include "services/messaging/link_preview/public_address.h"

class QNetworkAccessManager;

namespace tolvane {

class CacheDatasource;

struct LinkPreviewSettings {
  LinkPreviewText::VideoHosts videoHosts;
  HostResolver resolve = systemHostResolver();
  AddressPolicy allowed = [](const QString&, const QHostAddress& address) { return isPublicAddress(address); };
  CacheDatasource* store = nullptr;  // the program's store when none
};

class LinkPreviewService : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kStorePrefix = "link_preview_v2_";
  static constexpr const char* kStoreIndexKey = "link_preview_v2_index";
  static constexpr int kStoreCap = 500;
  static constexpr qint64 kHitMaxAgeMs = 604'800'000;
  static constexpr qint64 kMissMaxAgeMs = 21'600'000;
  static constexpr qint64 kTimeLimitMs = 8'000;
  static constexpr qint64 kMaxPageBytes = 524'288;
  static constexpr int kMaxRedirects = 5;

  explicit LinkPreviewService(LinkPreviewSettings settings = {}, AppConfig config = AppConfig::current(),
                              QObject* parent = nullptr);
  ~LinkPreviewService() override;
  // The program's one service (made on first use).
  static LinkPreviewService& instance();

  QCoro::Task<std::optional<LinkPreviewModel>> previewFor(QString address);
  // What memory holds for a normalised link: a preview, a known miss (nullopt inside), or nothing.
  std::optional<std::optional<LinkPreviewModel>> remembered(const QString& key) const;

  struct Response {
    int status = 0;
    QByteArray body;
    QString contentType;
    QUrl url;
  };
  // GET over https to a public host, redirects checked hop by hop; none when refused or failed.
  QCoro::Task<std::optional<Response>> getPublic(QUrl url);

 private:
  QCoro::Task<std::optional<LinkPreviewModel>> lookup(QString key);
  QCoro::Task<std::optional<LinkPreviewModel>> fetch(QString key);
  QCoro::Task<std::optional<LinkPreviewModel>> fetchVideoPreview(QString key);
  QCoro::Task<std::optional<LinkPreviewModel>> fetchOembed(QUrl endpoint);
  std::optional<std::optional<LinkPreviewModel>> readStore(const QString& key);
  void writeStore(const QString& key, const std::optional<LinkPreviewModel>& preview);
  CacheDatasource& store() const;

  LinkPreviewSettings settings_;
  AppConfig config_;
  QNetworkAccessManager* network_;
  QHash<QString, std::optional<LinkPreviewModel>> memory_;
  QHash<QString, Completion> inFlight_;
};

}  // namespace tolvane

#pragma once

// The one in-memory store of downloaded fax files and rendered pages that the thumbnails, the preview and
// the save action share: a file is downloaded once however many ask at the same time, and a page rendered
// once while it stays. Both stores are bounded by the number of entries (6 files, 12 pages) and by the
// bytes they hold, and give up their oldest entries first; both are emptied when an account signs out or
// another account becomes the active one, so one account's faxes never stay in memory for the next. The
// screens that show pages hold the page store open (`holdPages`): once the last of them has closed, the
// rendered pages, each a full page of RGBA, are let go; the downloaded files, a few kB compressed, stay.

#include "models/date_time.h"
#include "services/fax/fax_pages.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace tolvane {

class AccountSessionService;

struct FaxCacheLimits {
  int fileEntries = 6;                        // downloaded files held
  int pageEntries = 12;                       // rendered pages held
  qint64 fileBytes = 64LL * 1024 * 1024;      // and the bytes of those files
  qint64 pageBytes = 128LL * 1024 * 1024;     // and of those pages (about eight full fax pages)
  qint64 maxDownloadBytes = 32LL * 1024 * 1024;  // a larger file is refused, not kept
  qint64 downloadTimeoutMs = 25'000;          // on the whole download
  FaxRenderLimits render;
};

class FaxFileCache {
 public:
  static FaxFileCache& instance();

  // Empties itself on sign-out and account switch when `sessions` is given (the process-wide one when
  // there is one).
  explicit FaxFileCache(FaxCacheLimits limits = {}, AccountSessionService* sessions = nullptr);
  ~FaxFileCache();
  FaxFileCache(const FaxFileCache&) = delete;
  FaxFileCache& operator=(const FaxFileCache&) = delete;

  // The file of one fax: from memory, from the download already running for it, or downloaded. A failed
  // or timed-out download reaches every caller waiting on it and leaves nothing behind.
  QCoro::Task<QByteArray> bytes(qint64 chatId, std::optional<DateTime> createdAt, qint64 messageId, QString peer);
  // One page (from 0), rendered off the UI thread and delivered on it; none for a page the file does not
  // have or cannot give. A download failure passes to the caller.
  QCoro::Task<std::optional<FaxRenderedPage>> page(qint64 chatId, std::optional<DateTime> createdAt, qint64 messageId,
                                                   int pageIndex, QString peer);
  // The first page when it is in memory; nothing is downloaded or rendered.
  std::optional<FaxRenderedPage> peekPage(qint64 messageId) const;
  // The name the download gave, while the cache remembers it.
  std::optional<QString> fileName(qint64 messageId) const;
  // Writes the fax's file (from memory or downloaded) into the user's save folder under the name the
  // server gave, else the fallback name, and gives the saved path. Failures pass to the caller.
  QCoro::Task<QString> saveToDownloads(qint64 chatId, std::optional<DateTime> createdAt, qint64 messageId, QString peer);

  // Holds a fax file that is already at hand as if it had been downloaded (the screen tour's faxes).
  void keepFile(qint64 messageId, QByteArray bytes, QString fileName);

  // Called after every page that `page` adds; the id removes it again.
  int addPageListener(std::function<void()> listener);
  void removePageListener(int id);

  // Held by a screen for as long as it shows pages; when the last hold goes, the rendered pages leave, and
  // a render still running for the screens that held them is not kept.
  using PageHold = std::shared_ptr<void>;
  PageHold holdPages();

  void clear();

  bool holdsFile(qint64 messageId) const;
  bool holdsPage(qint64 messageId, int pageIndex) const;
  qint64 fileBytesHeld() const;
  qint64 pageBytesHeld() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  QObject watchContext_;
};

}  // namespace tolvane

/*
 * Keeps downloaded fax files and rendered pages in bounded memory stores and lets callers who ask
 * for the same file share one download. A page request first obtains the file, then renders on a
 * pool thread and stores the pixels back on the event loop. The stores, the running downloads and
 * the counters live in one shared state, which a download keeps alive by itself. The counters let
 * late work notice that the stores were emptied while it ran: such work still answers its caller
 * even when its result is not stored.
 */
#include "services/fax/fax_file_cache.h"

#include "core/clock.h"
#include "core/exception/data_exception.h"
#include "core/locales/translate.h"
#include "core/observable.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "data_sources/api_error.h"
#include "services/account_session_service.h"
#include "services/fax/fax_download.h"
#include "services/fax/fax_save.h"
#include "services/fax/fax_service.h"
#include "services/save_folder_service.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <map>
#include <utility>
#include <vector>

namespace tolvane {
namespace {

// Entries in the order they were stored, bounded by their number and by the bytes they hold: the oldest
// leave first, and a lookup does not make an entry younger. The newest entry stays even when it alone is
// over the byte bound.
template <typename Key, typename Value>
class ByteBoundedFifo {
 public:
  // A limit below one entry is raised to one, because the newest entry stays in any case.
  ByteBoundedFifo(qint64 bound, int maxEntries) : bound_(bound), maxEntries_(std::max(1, maxEntries)) {}

  // The pointer leads into the vector, so it holds only until the next store or clear; callers
  // copy the value out before they wait on anything.
  const Value* find(const Key& key) const {
    for (const auto& [k, v] : entries_)
      if (k == key) return &v;
    return nullptr;
  }
  // Storing under a key already held replaces the value in place, so the entry keeps its age and
  // may be the next to leave.
  void store(const Key& key, Value value) {
    for (auto& [k, v] : entries_) {
      if (k != key) continue;
      total_ += value.size() - v.size();
      v = std::move(value);
      trim();
      return;
    }
    // The size has to be read before the value is moved into the vector.
    total_ += value.size();
    entries_.emplace_back(key, std::move(value));
    trim();
  }
  void clear() {
    entries_.clear();
    total_ = 0;
  }
  qint64 total() const { return total_; }

 private:
  // Drops from the front until both bounds hold or one entry is left. With a bound of 100 bytes
  // and entries of 60, 30 and 40, the total of 130 falls to 70 once the first is gone; a lone
  // entry of 150 stays.
  void trim() {
    while ((total_ > bound_ || entries_.size() > static_cast<size_t>(maxEntries_)) && entries_.size() > 1) {
      total_ -= entries_.front().second.size();
      entries_.erase(entries_.begin());
    }
  }
  qint64 bound_;
  int maxEntries_;
  qint64 total_ = 0;
  std::vector<std::pair<Key, Value>> entries_;
};

// Gives a page the size() that the store counts by.
struct PageSlot {
  FaxRenderedPage page;
  qint64 size() const { return page.byteCount(); }
};

using PageKey = std::pair<qint64, int>;  // message id, page index

// A result several coroutines wait for; they resume from the event loop, never inside `settle`.
template <typename T>
struct Pending {
  // Set together with the value or the error. A coroutine that awaits after this point does not
  // suspend but takes the result at once.
  bool done = false;
  T value{};
  std::exception_ptr error;
  std::vector<std::coroutine_handle<>> waiters;

  // The value or the error must be in place before this is called, since it releases the waiters.
  // The exchange empties the list, so a handle is queued only once.
  void settle() {
    done = true;
    for (auto handle : std::exchange(waiters, {}))
      QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
  }
  // Shares ownership of the result, so it lives until the last waiter has read it. Each waiter
  // gets its own copy of the value, or the same exception thrown again.
  struct Awaiter {
    std::shared_ptr<Pending> pending;
    bool await_ready() const noexcept { return pending->done; }
    void await_suspend(std::coroutine_handle<> handle) const { pending->waiters.push_back(handle); }
    T await_resume() const {
      if (pending->error) std::rethrow_exception(pending->error);
      return pending->value;
    }
  };
};

using PendingDownload = Pending<QByteArray>;

// The diagnostics travel with the page so that the event loop, not the pool thread, writes them to
// the log.
struct RenderResult {
  std::optional<FaxRenderedPage> page;
  QStringList diagnostics;
};

// Decodes on a pool thread; the result comes back on the UI loop.
Pending<RenderResult>::Awaiter renderOffThread(QByteArray file, int pageIndex, FaxRenderLimits limits) {
  // The pool thread only carries this pointer along. The value and the waiters are changed in the
  // queued call on the application's thread, which is why they have no lock.
  auto pending = std::make_shared<Pending<RenderResult>>();
  QThreadPool::globalInstance()->start([pending, file, pageIndex, limits] {
    RenderResult result;
    result.page = renderFaxPage(file, pageIndex, limits, &result.diagnostics);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [pending, result = std::move(result)]() mutable {
          pending->value = std::move(result);
          pending->settle();
        },
        Qt::QueuedConnection);
  });
  return {pending};
}

DataException timedOut() {
  return DataException(formatApiError(ApiFailureKind::ReceiveTimeout, std::nullopt, nullptr), -1);
}

}  // namespace

struct FaxFileCache::State {
  explicit State(const FaxCacheLimits& l)
      : limits(l), files(l.fileBytes, l.fileEntries), pages(l.pageBytes, l.pageEntries) {}

  FaxCacheLimits limits;
  ByteBoundedFifo<qint64, QByteArray> files;
  // A name is not dropped when its file is trimmed from the store; it stays until the next clear.
  QHash<qint64, QString> names;
  ByteBoundedFifo<PageKey, PageSlot> pages;
  // Holds only downloads that are still running, by message id, so that a second request can join
  // the first.
  QHash<qint64, std::shared_ptr<PendingDownload>> inflight;
  std::map<int, std::function<void()>> listeners;
  int nextListener = 0;
  // Moves on at every clear: work that started before must not store into the next account's cache.
  quint64 generation = 0;
  // The screens showing pages now, and a count that moves on when the last of them lets go, so that a
  // render they asked for does not store a page nobody shows any more.
  int pageHolds = 0;
  quint64 pageRelease = 0;
};

namespace {

QCoro::Task<> download(std::shared_ptr<FaxFileCache::State> state, std::shared_ptr<PendingDownload> pending,
                       qint64 chatId, std::optional<DateTime> createdAt, qint64 messageId, QString peer);

}  // namespace

FaxFileCache& FaxFileCache::instance() {
  Registry& registry = Registry::instance();
  if (!registry.isRegistered<FaxFileCache>())
    registry.lazyPut<FaxFileCache>([] { return new FaxFileCache({}, Registry::instance().find<AccountSessionService>()); },
                                   {}, RegistryScope::Process);
  return registry.get<FaxFileCache>();
}

FaxFileCache::FaxFileCache(FaxCacheLimits limits, AccountSessionService* sessions)
    : state_(std::make_shared<State>(limits)) {
  if (!sessions) return;
  // Shared by both watchers, so each compares with the last state that either of them saw.
  auto seen = std::make_shared<std::pair<std::optional<qint64>, QList<qint64>>>();
  const auto snapshot = [sessions] {
    QList<qint64> ids;
    for (const UserModel& user : sessions->sessions.value()) ids << user.id;
    return std::make_pair(sessions->activeUserIdValue(), ids);
  };
  *seen = snapshot();
  const auto onChange = [this, seen, snapshot] {
    const auto now = snapshot();
    bool signedOut = false;
    // Only an id that disappeared counts as a sign-out. Going from accounts 1 and 2 to 1, 2 and 3
    // with the same active one clears nothing; going to 2 alone clears the cache.
    for (qint64 id : seen->second) signedOut = signedOut || !now.second.contains(id);
    if (signedOut || now.first != seen->first) clear();
    *seen = now;
  };
  watch(&sessions->activeUserId, &watchContext_, onChange);
  watch(&sessions->sessions, &watchContext_, onChange);
}

FaxFileCache::~FaxFileCache() = default;

QCoro::Task<QByteArray> FaxFileCache::bytes(qint64 chatId, std::optional<DateTime> createdAt, qint64 messageId,
                                            QString peer) {
  const std::shared_ptr<State> state = state_;
  if (const QByteArray* held = state->files.find(messageId)) co_return *held;
  std::shared_ptr<PendingDownload> pending = state->inflight.value(messageId);
  if (!pending) {
    pending = std::make_shared<PendingDownload>();
    // Entered before the download starts, because the download removes this entry when it ends and
    // could do so before the call below returns.
    state->inflight.insert(messageId, pending);
    // The task is not awaited here: its outcome reaches this caller, and others that join, through
    // the pending result.
    download(state, pending, chatId, createdAt, messageId, peer);
  }
  // Named: g++ 12 destroys a braced temporary inside a co_await expression twice.
  const PendingDownload::Awaiter shared{pending};
  co_return co_await shared;
}

namespace {

// Fetches one file and settles the pending result exactly once, either from the timer or from the
// end of the request, whichever comes first. Exceptions are caught and handed to the waiters, as
// nobody awaits this task itself.
QCoro::Task<> download(std::shared_ptr<FaxFileCache::State> state, std::shared_ptr<PendingDownload> pending,
                       qint64 chatId, std::optional<DateTime> createdAt, qint64 messageId, QString peer) {
  const quint64 generation = state->generation;
  const auto forget = [state, pending, messageId] {
    // After a clear, a newer download of the same message may have taken the entry. Comparing the
    // pointers leaves that one in place.
    if (state->inflight.value(messageId) == pending) state->inflight.remove(messageId);
  };
  // On expiry the entry goes first, so a new request starts a fresh download instead of joining
  // the failed one. The request itself is not cancelled; its late answer is dropped at the check
  // for done below.
  const TimerId timer = Clock::current().schedule(state->limits.downloadTimeoutMs, [pending, forget] {
    if (pending->done) return;
    forget();
    pending->error = std::make_exception_ptr(timedOut());
    pending->settle();
  });
  std::optional<FaxDownloadedFile> file;
  std::exception_ptr error;
  try {
    file = co_await FaxService::instance().downloadFax(chatId, createdAt, messageId, peer);
    if (file->bytes.size() > state->limits.maxDownloadBytes) {
      logError(QStringLiteral("[FaxFileCache] fax %1 is %2 bytes, above the download cap; not kept")
                   .arg(messageId)
                   .arg(file->bytes.size()),
               {.showStack = false});
      // Caught just below, so an oversized file takes the same way out as a failed request.
      throw DataException(translate(QStringLiteral("couldNotOpenFax")), -1);
    }
  } catch (...) {
    // Kept for later so that success and failure share the cleanup that follows: cancel the timer,
    // remove the entry, settle.
    error = std::current_exception();
  }
  if (pending->done) co_return;  // timed out: the late answer is not kept
  Clock::current().cancel(timer);
  forget();
  if (error) {
    pending->error = error;
  } else {
    // A clear during the download keeps the file and its name out of the stores, but those who
    // wait for it still receive the bytes.
    if (generation == state->generation) {
      state->files.store(messageId, file->bytes);
      state->names.insert(messageId, file->fileName);
    }
    pending->value = file->bytes;
  }
  pending->settle();
}

}  // namespace

QCoro::Task<std::optional<FaxRenderedPage>> FaxFileCache::page(qint64 chatId, std::optional<DateTime> createdAt,
                                                              qint64 messageId, int pageIndex, QString peer) {
  const std::shared_ptr<State> state = state_;
  const PageKey key{messageId, pageIndex};
  // Read before the first wait, so that letting go of the last hold during the download or the
  // render keeps the page out of the store.
  const quint64 release = state->pageRelease;
  if (const PageSlot* held = state->pages.find(key)) co_return held->page;
  const QByteArray file = co_await bytes(chatId, createdAt, messageId, peer);
  // Another caller may have rendered this page while this one waited for the file.
  if (const PageSlot* held = state->pages.find(key)) co_return held->page;
  const quint64 generation = state->generation;
  const RenderResult rendered = co_await renderOffThread(file, pageIndex, state->limits.render);
  for (const QString& line : rendered.diagnostics) logWarning(line);
  // A page that cannot be rendered is not remembered, so the next request for it tries again.
  if (!rendered.page) co_return std::nullopt;
  if (generation == state->generation && release == state->pageRelease) {
    state->pages.store(key, PageSlot{*rendered.page});
    // A copy, because a listener may add or remove listeners while it is being called.
    std::map<int, std::function<void()>> listeners = state->listeners;
    for (auto& [id, listener] : listeners) listener();
  }
  co_return rendered.page;
}

std::optional<FaxRenderedPage> FaxFileCache::peekPage(qint64 messageId) const {
  const PageSlot* held = state_->pages.find(PageKey{messageId, 0});
  return held ? std::optional<FaxRenderedPage>(held->page) : std::nullopt;
}

std::optional<QString> FaxFileCache::fileName(qint64 messageId) const {
  const auto it = state_->names.constFind(messageId);
  return it == state_->names.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<QString> FaxFileCache::saveToDownloads(qint64 chatId, std::optional<DateTime> createdAt, qint64 messageId,
                                                  QString peer) {
  const QByteArray file = co_await bytes(chatId, createdAt, messageId, peer);
  // Asked for only after the bytes have arrived, since the download is what records the name. The
  // fallback steps in when there is none, for example after a clear in the meantime.
  const QString name = fileName(messageId).value_or(fallbackFaxFileName(peer, createdAt));
  const QString folder = co_await SaveFolderService::instance().resolveSaveDirectory();
  co_return saveBytesInFolder(folder, file, name, fallbackFaxFileName(peer, createdAt));
}

void FaxFileCache::keepFile(qint64 messageId, QByteArray bytes, QString fileName) {
  state_->files.store(messageId, std::move(bytes));
  state_->names.insert(messageId, std::move(fileName));
}

int FaxFileCache::addPageListener(std::function<void()> listener) {
  // Ids start at 1 and are not used again after a removal.
  const int id = ++state_->nextListener;
  state_->listeners.emplace(id, std::move(listener));
  return id;
}

void FaxFileCache::removePageListener(int id) { state_->listeners.erase(id); }

FaxFileCache::PageHold FaxFileCache::holdPages() {
  ++state_->pageHolds;
  // The state, not the cache: a screen may close after the process-wide cache is gone.
  return PageHold(nullptr, [state = std::weak_ptr<State>(state_)](void*) {
    const std::shared_ptr<State> held = state.lock();
    if (!held || --held->pageHolds > 0) return;
    // Moves on before the pages leave, so a render still running sees a different number and does
    // not refill the store.
    ++held->pageRelease;
    held->pages.clear();
  });
}

// Page holds and listeners are left alone, since they belong to the screens and not to the stored
// faxes.
void FaxFileCache::clear() {
  ++state_->generation;
  state_->files.clear();
  state_->names.clear();
  state_->pages.clear();
  // Downloads already running still answer their callers; they are no longer shared with new ones.
  state_->inflight.clear();
}

bool FaxFileCache::holdsFile(qint64 messageId) const { return state_->files.find(messageId) != nullptr; }
bool FaxFileCache::holdsPage(qint64 messageId, int pageIndex) const {
  return state_->pages.find(PageKey{messageId, pageIndex}) != nullptr;
}
qint64 FaxFileCache::fileBytesHeld() const { return state_->files.total(); }
qint64 FaxFileCache::pageBytesHeld() const { return state_->pages.total(); }

}  // namespace tolvane

// Link previews against the backend double's web pages: Open Graph pages, redirects, missing and failing
// pages, a page that never answers (the limit runs on the virtual clock), the oEmbed path, one request for
// two cards of one link, the freshness of stored hits and misses, the bounded store, and links to private
// addresses that are never requested.
#include <QHostAddress>
#include <QUrl>

#include "cache/await_sync.h"
#include "cache/cache_datasource.h"
#include "cache/memory_secure_backend.h"
#include "core/clock.h"
#include "doubles/backend/backend_double.h"
#include "services/messaging/link_preview/link_preview_service.h"
#include "support/test_environment.h"

namespace tolvane {
namespace {

using test::awaitSync;
using test::waitUntil;

using test::q;

class LinkPreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_unique<CacheDatasource>(test::testRoot() + q("/link_previews.json"),
                                              std::make_unique<test::MemorySecureBackend>(secrets));
    pages = backend.pagesOrigin();
  }

  // The double's pages name lives on loopback: the test says so, and lets that one name through. Every
  // other host goes through the program's own rules.
  LinkPreviewSettings settings() {
    LinkPreviewSettings s;
    s.store = store.get();
    const QString pagesHost = QUrl(pages).host();
    s.resolve = [pagesHost](QString host) -> QCoro::Task<QList<QHostAddress>> {
      if (host == pagesHost) co_return QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)};
      co_return QList<QHostAddress>{};
    };
    s.allowed = [pagesHost](const QString& host, const QHostAddress& address) {
      return host == pagesHost || isPublicAddress(address);
    };
    s.videoHosts.vimeoHosts = {pagesHost};
    s.videoHosts.vimeoOembed = pages + q("/web/oembed");
    s.videoHosts.youtubeOembed = pages + q("/web/oembed");
    return s;
  }
  std::unique_ptr<LinkPreviewService> service() {
    return std::make_unique<LinkPreviewService>(settings(), backend.config());
  }
  size_t requestsTo(const char* path) { return backend.requestsTo(q(path)).size(); }
  std::optional<LinkPreviewModel> preview(LinkPreviewService& s, const QString& link) {
    return awaitSync(s.previewFor(link));
  }

  // Outlives the store, whose saves wait on it.
  ScopedVirtualClock clock;
  test::BackendDouble backend;
  std::shared_ptr<test::MemorySecrets> secrets = std::make_shared<test::MemorySecrets>();
  std::unique_ptr<CacheDatasource> store;
  QString pages;
};

TEST_F(LinkPreviewTest, ReadsOpenGraphTagsAndMakesTheImageAbsolute) {
  auto s = service();
  const auto p = preview(*s, pages + q("/web/article."));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->title, q("Quarterly report & outlook"));
  EXPECT_EQ(p->description, QString(q("Numbers for the third quarter ")) + QChar(0x2014) + q(" and what comes next."));
  EXPECT_EQ(p->imageUrl, pages + q("/web/images/photo.png"));
  EXPECT_EQ(p->siteName, q("Example News"));
  const Json request = backend.requestsTo(q("/web/article"))[0];
  EXPECT_EQ(request["headers"]["Accept"], "text/html,application/xhtml+xml,application/json");
}

// status: what each page answers; whether a preview comes of it.
TEST_F(LinkPreviewTest, StatusOfThePageDecidesHitOrMiss) {
  struct Case {
    const char* path;
    std::optional<QString> title;
  } cases[] = {
      {"/web/moved", q("Quarterly report & outlook")},  // 301 to the article, which is parsed
      {"/web/missing", std::nullopt},                   // 404, although it has a title
      {"/web/broken", std::nullopt},                    // 500
      {"/web/no-preview", std::nullopt},                // 200 without title or image
      {"/web/content-first", q("Content comes first")},  // content attribute before property
      {"/web/title-only", q("Plain <title> page")},
  };
  auto s = service();
  for (const Case& c : cases) {
    const auto p = preview(*s, pages + q(c.path));
    EXPECT_EQ(p ? p->title : std::nullopt, c.title) << c.path;
  }
  EXPECT_EQ(requestsTo("/web/article"), 1u);  // reached through the redirect
}

TEST_F(LinkPreviewTest, APageThatNeverAnswersIsAMissAfterEightSeconds) {
  auto s = service();
  std::optional<bool> result;  // whether a preview came
  // The coroutine takes what it uses as parameters: a lambda's captures die with the lambda, before it resumes.
  const auto ask = [](LinkPreviewService* svc, QString url, std::optional<bool>* out) -> QCoro::Task<> {
    *out = (co_await svc->previewFor(url)).has_value();
  };
  auto task = ask(s.get(), pages + q("/web/slow"), &result);
  ASSERT_TRUE(waitUntil([&] { return requestsTo("/web/slow") == 1; }));
  clock->advance(7'900);
  test::settleEvents();
  EXPECT_FALSE(result);
  clock->advance(200);
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
  const auto known = s->remembered(*LinkPreviewText::normalizeUrl(pages + q("/web/slow")));
  ASSERT_TRUE(known);  // a known miss
  EXPECT_FALSE(*known);
}

TEST_F(LinkPreviewTest, VideoLinksAskTheOembedEndpoint) {
  auto s = service();
  const auto p = preview(*s, pages + q("/web/76979871"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->title, q("A video about boats"));
  EXPECT_EQ(p->description, q("Harbour Films"));
  EXPECT_EQ(p->siteName, q("Vimeo"));
  EXPECT_EQ(p->url, pages + q("/web/76979871"));
  EXPECT_EQ(requestsTo("/web/76979871"), 0u);
  const Json asked = backend.requestsTo(q("/web/oembed"))[0];
  EXPECT_EQ(asked["query"]["url"][0], (pages + q("/web/76979871")).toStdString());
  // An oEmbed answer without title or picture: the page itself is read.
  const auto fallback = preview(*s, pages + q("/web/nothing/123"));
  EXPECT_FALSE(fallback);
}

TEST_F(LinkPreviewTest, TwoCardsOfOneLinkCauseOneRequest) {
  auto s = service();
  auto first = s->previewFor(pages + q("/web/article"));
  auto second = s->previewFor(pages + q("/web/article)"));
  EXPECT_TRUE(awaitSync(std::move(first)));
  EXPECT_TRUE(awaitSync(std::move(second)));
  EXPECT_TRUE(preview(*s, pages + q("/web/article")));
  EXPECT_EQ(requestsTo("/web/article"), 1u);
}

TEST_F(LinkPreviewTest, LinksToPrivateAddressesAreNeverRequested) {
  auto s = service();
  const QString port = QString::number(QUrl(pages).port());
  for (const QString& link : {q("https://127.0.0.1:") + port + q("/web/article"),
                              q("https://[::1]:") + port + q("/web/article"),
                              q("https://localhost.example:") + port + q("/web/article"),  // resolves to nothing
                              q("http://127.0.0.1:") + port + q("/web/article")}) {
    EXPECT_FALSE(preview(*s, link)) << link.toStdString();
  }
  // A public page redirecting to a private address stops at the redirect.
  backend.script({{"method", "GET"}, {"path", "/web/article"},
                  {"status", 302}, {"headers", {{"Location", ("https://127.0.0.1:" + port + "/web/title-only").toStdString()}}}});
  EXPECT_FALSE(preview(*s, pages + q("/web/article")));
  EXPECT_EQ(requestsTo("/web/article"), 1u);
  EXPECT_EQ(requestsTo("/web/title-only"), 0u);
}

TEST_F(LinkPreviewTest, StoredHitsLastSevenDaysAndMissesSixHours) {
  {
    auto s = service();
    EXPECT_TRUE(preview(*s, pages + q("/web/article")));
    EXPECT_FALSE(preview(*s, pages + q("/web/missing")));
  }
  const auto freshRun = [&](qint64 laterMs) {
    clock->advance(laterMs);
    return service();
  };
  auto s = freshRun(6 * 3'600'000 - 1'000);  // a new process a little under six hours later
  EXPECT_TRUE(preview(*s, pages + q("/web/article")));
  EXPECT_FALSE(preview(*s, pages + q("/web/missing")));
  EXPECT_EQ(requestsTo("/web/article"), 1u);
  EXPECT_EQ(requestsTo("/web/missing"), 1u);
  s = freshRun(2'000);  // past six hours: the miss is asked again, the hit is not
  EXPECT_FALSE(preview(*s, pages + q("/web/missing")));
  EXPECT_TRUE(preview(*s, pages + q("/web/article")));
  EXPECT_EQ(requestsTo("/web/missing"), 2u);
  EXPECT_EQ(requestsTo("/web/article"), 1u);
  s = freshRun(7 * 86'400'000LL);  // past seven days
  EXPECT_TRUE(preview(*s, pages + q("/web/article")));
  EXPECT_EQ(requestsTo("/web/article"), 2u);
}

TEST_F(LinkPreviewTest, AStoredEntryWithoutAnIntegerTimeIsFetchedAgain) {
  const QString key = *LinkPreviewText::normalizeUrl(pages + q("/web/article"));
  store->write(q(LinkPreviewService::kStorePrefix) + key,
               Json{{"ts", "yesterday"}, {"ok", true}, {"preview", {{"url", "x"}, {"siteName", "x"}, {"title", "Old"}}}});
  auto s = service();
  EXPECT_EQ(preview(*s, pages + q("/web/article"))->title, q("Quarterly report & outlook"));
  EXPECT_EQ(requestsTo("/web/article"), 1u);
}

TEST_F(LinkPreviewTest, TheStoreKeepsOnlyTheNewestLinks) {
  auto s = service();
  for (int i = 0; i < LinkPreviewService::kStoreCap + 3; ++i) preview(*s, q("https://host%1.invalid/").arg(i));
  EXPECT_FALSE(store->read(q(LinkPreviewService::kStorePrefix) + q("https://host0.invalid/")));
  EXPECT_FALSE(store->read(q(LinkPreviewService::kStorePrefix) + q("https://host2.invalid/")));
  EXPECT_TRUE(store->read(q(LinkPreviewService::kStorePrefix) + q("https://host3.invalid/")));
  EXPECT_EQ(store->read(q(LinkPreviewService::kStoreIndexKey))->size(), size_t(LinkPreviewService::kStoreCap));
}

}  // namespace
}  // namespace tolvane

// The fax file cache against the backend double: one download for callers asking at once, bounds by count
// and by bytes with the oldest leaving first, time-outs and refusals that leave nothing behind, pages rendered from
// G3 and G4 files, the pages let go when the last screen showing them closes, and the cache emptied when the
// account changes.
#include "core/exception/data_exception.h"
#include "services/fax/fax_environment.h"
#include "services/fax/fax_file_cache.h"
#include "services/fax/tiff_writer.h"

namespace tolvane {
namespace {

using test::awaitSync;
using test::faxPage;
using test::waitUntil;
using test::writeTiff;

using test::q;

QCoro::Task<> failureInto(QCoro::Task<QByteArray> task, QString* failure) {
  try {
    co_await std::move(task);
  } catch (const DataException& e) {
    *failure = e.message();
  }
}

class FaxCacheTest : public test::FaxBackendTest {
 protected:
  void SetUp() override {
    FaxBackendTest::SetUp();
    Json messages = Json::array();
    for (int id = 81; id <= 89; ++id) messages.push_back({{"id", id}});
    putConversation(48, messages);
  }

  // Eight different two-page files of the same size: a G4 page and a G3 page each.
  QByteArray fileFor(int id) {
    return writeTiff({faxPage(400 + id, 100, COMPRESSION_CCITTFAX4), faxPage(300, 60, COMPRESSION_CCITTFAX3)});
  }
  QByteArray put(int id) {
    const QByteArray bytes = fileFor(id);
    putFile(id, bytes, q("attachment; filename=\"fax-%1.tif\"").arg(id));
    return bytes;
  }
  int downloadsOf(int id) { return static_cast<int>(backend.requestsTo(filePath(48, id)).size()); }

  QCoro::Task<QByteArray> bytes(FaxFileCache& cache, int id) { return cache.bytes(48, std::nullopt, id, q("+15125550177")); }
  QCoro::Task<std::optional<FaxRenderedPage>> page(FaxFileCache& cache, int id, int index) {
    return cache.page(48, std::nullopt, id, index, q("+15125550177"));
  }
};

TEST_F(FaxCacheTest, CallersAskingAtOnceShareOneDownload) {
  FaxFileCache cache;
  const QByteArray file = put(81);
  auto first = bytes(cache, 81);
  auto second = bytes(cache, 81);
  EXPECT_EQ(awaitSync(std::move(first)), file);
  EXPECT_EQ(awaitSync(std::move(second)), file);
  EXPECT_EQ(awaitSync(bytes(cache, 81)), file);
  EXPECT_EQ(downloadsOf(81), 1);
  EXPECT_EQ(cache.fileName(81), q("fax-81.tif"));
}

TEST_F(FaxCacheTest, FilesAreBoundedByBytesOldestFirst) {
  const qint64 size = fileFor(81).size();
  FaxFileCache cache(FaxCacheLimits{.fileBytes = size * 3 + size / 2});
  for (int id : {81, 82, 83, 84}) {
    put(id);
    awaitSync(bytes(cache, id));
  }
  awaitSync(bytes(cache, 82));  // a lookup does not make an entry younger
  EXPECT_FALSE(cache.holdsFile(81));
  for (int id : {82, 83, 84}) EXPECT_TRUE(cache.holdsFile(id)) << id;
  EXPECT_LE(cache.fileBytesHeld(), size * 3 + size / 2);
  awaitSync(bytes(cache, 81));
  EXPECT_EQ(downloadsOf(81), 2);
  EXPECT_FALSE(cache.holdsFile(82));
}

TEST_F(FaxCacheTest, AtMostSixFilesAndTwelvePagesStayOldestLeavingFirst) {
  FaxFileCache cache;  // the byte bounds are far above these small files
  for (int id = 81; id <= 87; ++id) {
    put(id);
    awaitSync(bytes(cache, id));
  }
  EXPECT_FALSE(cache.holdsFile(81)) << "seven files: the first leaves";
  for (int id = 82; id <= 87; ++id) EXPECT_TRUE(cache.holdsFile(id)) << id;
  awaitSync(bytes(cache, 81));
  EXPECT_EQ(downloadsOf(81), 2);
  EXPECT_FALSE(cache.holdsFile(82));

  // Thirteen pages: two of each of six files, then one more; reading the first again does not keep it.
  for (int id = 82; id <= 87; ++id)
    for (int index : {0, 1}) ASSERT_TRUE(awaitSync(page(cache, id, index))) << id << ":" << index;
  awaitSync(page(cache, 82, 0));
  ASSERT_TRUE(awaitSync(page(cache, 81, 0)));
  EXPECT_FALSE(cache.holdsPage(82, 0));
  EXPECT_TRUE(cache.holdsPage(82, 1));
  EXPECT_TRUE(cache.holdsPage(81, 0));
}

TEST_F(FaxCacheTest, PagesRenderOnceAndLeaveOldestFirst) {
  FaxFileCache cache(FaxCacheLimits{.pageBytes = 2 * 500 * 100 * 4});
  int added = 0;
  const int listener = cache.addPageListener([&] { ++added; });
  put(81);
  put(82);
  const auto first = awaitSync(page(cache, 81, 0));
  ASSERT_TRUE(first);
  EXPECT_EQ(std::pair(first->width, first->height), std::pair(481, 100));
  const auto g3 = awaitSync(page(cache, 81, 1));
  ASSERT_TRUE(g3);
  EXPECT_EQ(std::pair(g3->width, g3->height), std::pair(300, 60));
  EXPECT_FALSE(awaitSync(page(cache, 81, 2))) << "an index equal to the page count";
  EXPECT_EQ(added, 2);
  EXPECT_TRUE(cache.peekPage(81));
  EXPECT_FALSE(cache.peekPage(82));

  awaitSync(page(cache, 81, 0));  // from memory: no render, no listener
  EXPECT_EQ(added, 2);
  cache.removePageListener(listener);
  awaitSync(page(cache, 82, 0));
  EXPECT_EQ(added, 2);
  EXPECT_FALSE(cache.holdsPage(81, 0)) << "the oldest page leaves even though it was read again";
  EXPECT_TRUE(cache.holdsPage(81, 1));
  EXPECT_TRUE(cache.holdsPage(82, 0));
  EXPECT_EQ(downloadsOf(81), 1);
}

// The pages a screen shows are held while any such screen is open; once the last has closed they leave (the
// files stay), and a render asked for by the screens that closed meanwhile is not kept.
TEST_F(FaxCacheTest, PagesLeaveWhenTheLastScreenShowingThemCloses) {
  FaxFileCache cache;
  put(81);
  put(82);
  FaxFileCache::PageHold thread = cache.holdPages();
  FaxFileCache::PageHold preview = cache.holdPages();
  ASSERT_TRUE(awaitSync(page(cache, 81, 0)));
  ASSERT_TRUE(awaitSync(page(cache, 81, 1)));
  preview.reset();
  EXPECT_TRUE(cache.holdsPage(81, 0)) << "the thread still shows them";
  auto late = page(cache, 82, 0);
  thread.reset();
  EXPECT_EQ(cache.pageBytesHeld(), 0);
  EXPECT_FALSE(cache.holdsPage(81, 0));
  EXPECT_FALSE(cache.holdsPage(81, 1));
  EXPECT_FALSE(cache.peekPage(81));
  EXPECT_TRUE(cache.holdsFile(81)) << "the file is kept: it costs its compressed size";
  EXPECT_TRUE(awaitSync(std::move(late))) << "the caller still gets its page";
  EXPECT_FALSE(cache.holdsPage(82, 0)) << "a render that finished after the screens closed";
  EXPECT_EQ(cache.pageBytesHeld(), 0);

  const FaxFileCache::PageHold again = cache.holdPages();
  ASSERT_TRUE(awaitSync(page(cache, 82, 0)));
  EXPECT_TRUE(cache.holdsPage(82, 0)) << "a screen opened again holds its pages again";
  EXPECT_EQ(downloadsOf(81), 1);
}

TEST_F(FaxCacheTest, ATimedOutDownloadIsNotKept) {
  virtualClock = std::make_unique<ScopedVirtualClock>();
  FaxFileCache cache;
  put(83);
  backend.script({{"path", filePath(48, 83).toStdString()}, {"delay_ms", 800}, {"bytes", 64}});
  QString failure;
  auto late = failureInto(bytes(cache, 83), &failure);
  ASSERT_TRUE(waitUntil([&] { return backend.requestsTo(filePath(48, 83)).size() == 1; }));
  (*virtualClock)->advance(24'999);
  QCoreApplication::processEvents();
  EXPECT_TRUE(failure.isEmpty());
  (*virtualClock)->advance(1);
  ASSERT_TRUE(waitUntil([&] { return !failure.isEmpty(); }));
  ASSERT_TRUE(waitUntil([] { return ApiDatasource::instance().requestsInFlight() == 0; }));  // the late answer
  EXPECT_FALSE(cache.holdsFile(83));
  EXPECT_EQ(awaitSync(bytes(cache, 83)), fileFor(83));
  EXPECT_EQ(downloadsOf(83), 2);
}

TEST_F(FaxCacheTest, RefusedFilesLeaveNothingAndBrokenFilesNoPage) {
  FaxFileCache cache(FaxCacheLimits{.maxDownloadBytes = 1'000});
  put(84);
  EXPECT_THROW(awaitSync(bytes(cache, 84)), DataException);
  EXPECT_FALSE(cache.holdsFile(84));

  FaxFileCache roomy;
  const QByteArray good = fileFor(85);
  putFile(85, good.left(good.size() / 3));
  putFile(86, QByteArray("%PDF-1.4 accepted but no TIFF"));
  for (int id : {85, 86}) {
    EXPECT_FALSE(awaitSync(page(roomy, id, 0))) << id;
    EXPECT_TRUE(roomy.holdsFile(id)) << id;
    EXPECT_FALSE(roomy.holdsPage(id, 0)) << id;
  }
  putJsonFile(87, {{"message", "Fax expired"}});
  try {
    awaitSync(page(roomy, 87, 0));
    ADD_FAILURE() << "a JSON error body is no page";
  } catch (const DataException& e) {
    EXPECT_EQ(e.message(), q("Fax expired"));
  }
}

TEST_F(FaxCacheTest, SwitchingOrSigningOutEmptiesIt) {
  FaxFileCache cache({}, env.sessions);
  put(88);
  ASSERT_TRUE(awaitSync(page(cache, 88, 0)));
  awaitSync(env.sessions->addOrUpdateSession(test::kFaxAvery));  // a profile refresh changes nothing
  EXPECT_TRUE(cache.holdsFile(88));
  awaitSync(env.sessions->setActiveUser(test::kFaxBlake.id));
  EXPECT_FALSE(cache.holdsFile(88));
  EXPECT_FALSE(cache.peekPage(88));
  EXPECT_FALSE(cache.fileName(88));

  awaitSync(env.sessions->setActiveUser(test::kFaxAvery.id));
  awaitSync(bytes(cache, 88));
  awaitSync(env.sessions->removeSession(test::kFaxBlake.id));
  EXPECT_FALSE(cache.holdsFile(88));
}

}  // namespace
}  // namespace tolvane

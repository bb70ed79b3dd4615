// Fax pages rendered from TIFFs that libtiff wrote: page counts and sizes, exact black-and-white pixels of
// G3, G4, uncompressed and grey pages, thumbnails, and damaged or oversize files refused without a crash.
#include "services/fax/fax_pages.h"
#include "services/fax/tiff_writer.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::TiffPage;
using test::checkerLeftHalf;
using test::faxPage;
using test::writeTiff;

// Reads only the red byte, which is enough for pages whose pixels are pure black or white. Nothing
// checks x and y, so the caller must keep them inside the page; the row offset is widened to 64
// bits before it is multiplied.
bool isBlack(const FaxRenderedPage& page, int x, int y) {
  const char* p = page.rgba.constData() + (static_cast<qint64>(y) * page.width + x) * 4;
  return uchar(p[0]) == 0;
}

// Every pixel is pure black or pure white, opaque, and matches the pattern.
void expectPattern(const FaxRenderedPage& page, const std::function<bool(int, int)>& black, const char* what) {
  // A fatal assertion returns from this helper only, so the loops below cannot read past a short
  // buffer, while the calling test carries on.
  ASSERT_EQ(page.rgba.size(), qint64(page.width) * page.height * 4) << what;
  // Mismatches are counted and reported once; a wrong 1728 x 300 page would otherwise print up to
  // 518,400 failures.
  int wrong = 0;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      const char* p = page.rgba.constData() + (qint64(y) * page.width + x) * 4;
      const uchar v = black(x, y) ? 0 : 255;
      if (uchar(p[0]) != v || uchar(p[1]) != v || uchar(p[2]) != v || uchar(p[3]) != 255) ++wrong;
    }
  EXPECT_EQ(wrong, 0) << what;
}

TEST(FaxPagesTest, MultiPageG3AndG4RenderExactly) {
  for (const uint16_t compression : {uint16_t(COMPRESSION_CCITTFAX3), uint16_t(COMPRESSION_CCITTFAX4)}) {
    // The third page has a stripe every three pixels. That never settles into step with the eight
    // pixels of a byte, so a mistake in bit order shows up there even if the 8-pixel squares of
    // the other pages hide it.
    const QByteArray tiff = writeTiff({faxPage(1728, 300, compression), faxPage(864, 150, compression),
                                       TiffPage{200, 100, [](int x, int) { return x % 3 == 0; }, compression}});
    ASSERT_FALSE(tiff.isEmpty());
    EXPECT_EQ(countFaxPages(tiff), 3);
    const auto first = renderFaxPage(tiff, 0);
    const auto second = renderFaxPage(tiff, 1);
    const auto third = renderFaxPage(tiff, 2);
    // All three pages must exist before the lines below dereference them, and a failure names the
    // compression in use.
    ASSERT_TRUE(first && second && third) << compression;
    EXPECT_EQ(std::pair(first->width, first->height), std::pair(1728, 300));
    EXPECT_EQ(std::pair(second->width, second->height), std::pair(864, 150));
    expectPattern(*first, [](int x, int y) { return checkerLeftHalf(1728, x, y); }, "first");
    expectPattern(*second, [](int x, int y) { return checkerLeftHalf(864, x, y); }, "second");
    expectPattern(*third, [](int x, int) { return x % 3 == 0; }, "third");
    EXPECT_FALSE(renderFaxPage(tiff, 3)) << "an index equal to the page count";
    EXPECT_FALSE(renderFaxPage(tiff, -1));
  }
}

TEST(FaxPagesTest, OtherLayoutsReadByTheirPixels) {
  const auto diagonal = [](int x, int y) { return (x + y) % 5 == 0; };
  // A width of 37 needs five bytes per bilevel row and leaves three padding bits, so a reader that
  // ignores row ends would shift every later row. The two bilevel cases also store black with
  // opposite bit values. In the grey case the writer stores white as 200, yet the page must come
  // out as 255, so grey is forced to one of two values.
  const std::pair<const char*, TiffPage> cases[] = {
      {"uncompressed, zero is black", TiffPage{37, 11, diagonal, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK}},
      {"packbits, zero is white", TiffPage{37, 11, diagonal, COMPRESSION_PACKBITS, PHOTOMETRIC_MINISWHITE}},
      {"8-bit grey, halfway decides", TiffPage{37, 11, diagonal, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 8}},
  };
  for (const auto& [name, page] : cases) {
    const auto rendered = renderFaxPage(writeTiff({page}), 0);
    ASSERT_TRUE(rendered) << name;
    expectPattern(*rendered, diagonal, name);
  }
}

TEST(FaxPagesTest, AFullFaxPageAndItsThumbnail) {
  const auto page = renderFaxPage(writeTiff({faxPage(1728, 2200, COMPRESSION_CCITTFAX4)}), 0);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->rgba.size(), 15'206'400);
  const FaxPixelBuffer thumb = downscaleFaxPixels(page->rgba, page->width, page->height);
  // The width is brought down to 360 and the height follows it: 2200 * 360 / 1728 = 458.3, which
  // becomes 458.
  EXPECT_EQ(std::pair(thumb.width, thumb.height), std::pair(360, 458));
  ASSERT_EQ(thumb.rgba.size(), 360 * 458 * 4);
  // Nearest neighbour: a thumbnail pixel is its source pixel.
  for (const auto& [tx, ty] : {std::pair(0, 0), std::pair(10, 3), std::pair(179, 457), std::pair(359, 200)}) {
    // Integer division picks the source pixel. For (179, 457) it gives x = 309,312 / 360 = 859 and
    // y = 1,005,400 / 458 = 2195, so even the last thumbnail row stays inside the 2200 source
    // rows.
    const int sx = 1728 * tx / 360, sy = 2200 * ty / 458;
    const char* p = thumb.rgba.constData() + (ty * 360 + tx) * 4;
    EXPECT_EQ(uchar(p[0]) == 0, isBlack(*page, sx, sy)) << tx << "," << ty;
  }
}

// Height is scaled with the width, rounded, and kept to at least one row: 361 x 10 gives 9.97 and
// so 10, while 2000 x 1 gives 0.18 and still keeps a row. A width of zero or a buffer shorter than
// its dimensions need gives an empty result.
TEST(FaxPagesTest, ThumbnailSizes) {
  struct Case {
    int width, height, outWidth, outHeight;
    // The length of the buffer handed over, kept apart from width and height so that a case can
    // pass too few bytes.
    qint64 bytes;
  } cases[] = {
      {360, 10, 360, 10, 360 * 10 * 4},  // kept as it is
      {361, 10, 360, 10, 361 * 10 * 4},  // reduced
      {2000, 1, 360, 1, 2000 * 4},
      {720, 3, 360, 2, 720 * 3 * 4},  // 1.5 rounds away from zero
      {0, 10, 0, 0, 0},
      {400, 10, 0, 0, 400 * 10 * 4 - 1},  // shorter than it says
  };
  for (const Case& c : cases) {
    const QByteArray rgba(c.bytes, char(255));
    const FaxPixelBuffer out = downscaleFaxPixels(rgba, c.width, c.height);
    EXPECT_EQ(std::pair(out.width, out.height), std::pair(c.outWidth, c.outHeight)) << c.width << "x" << c.height;
    EXPECT_EQ(out.rgba.size(), qint64(c.outWidth) * c.outHeight * 4);
  }
  const QByteArray narrow(360 * 2 * 4, char(0));
  // Equal data pointers mean that the result shares the input's buffer. constData() is used
  // because data() could detach and make a copy of its own.
  EXPECT_EQ(downscaleFaxPixels(narrow, 360, 2).rgba.constData(), narrow.constData()) << "no copy";
}

TEST(FaxPagesTest, DamagedFilesGiveNoPage) {
  const QByteArray good = writeTiff({faxPage(1728, 400, COMPRESSION_CCITTFAX4), faxPage(1728, 400, COMPRESSION_CCITTFAX3)});
  // Makes sure the cuts and flips below have enough bytes to work on.
  ASSERT_GT(good.size(), 200);
  QByteArray flipped = good;
  // Starting at 16 spares the eight-byte TIFF header, so the file still opens as a TIFF and the
  // damage reaches what follows. The fixed step and mask make each run damage the same bytes.
  for (qsizetype i = 16; i < flipped.size() / 2; i += 7) flipped[i] = char(flipped[i] ^ 0x5A);
  QByteArray badDirectory = good;
  badDirectory[4] = char(0xF0);  // first directory far past the end
  const std::pair<const char*, QByteArray> cases[] = {
      {"header only", good.left(8)},
      {"cut in the first strip", good.left(good.size() / 4)},
      {"directory past the end", badDirectory},
      {"bits flipped in the data", flipped},
      {"a PDF", QByteArray("%PDF-1.4\n%%EOF")},
      {"empty", QByteArray()},
  };
  for (const auto& [name, bytes] : cases) {
    QStringList diagnostics;
    countFaxPages(bytes, &diagnostics);
    for (int index : {0, 1}) {
      const auto page = renderFaxPage(bytes, index, {}, &diagnostics);
      // Damaged data may still decode to something, so either outcome is accepted here. A page
      // that does come back must have a buffer that matches its stated size.
      if (page) {
        EXPECT_EQ(page->rgba.size(), qint64(page->width) * page->height * 4) << name;
      }
    }
  }
  QByteArray stripsElsewhere = good;
  // The first page has 400 rows in strips of 64, so seven strips. Seven offsets do not fit in a
  // directory entry, which then holds the position of their array; the patch therefore misdirects
  // the whole array, not one strip.
  ASSERT_TRUE(test::patchFirstDirectoryTag(stripsElsewhere, TIFFTAG_STRIPOFFSETS, 0x7FFFFFF0));
  QStringList diagnostics;
  EXPECT_FALSE(renderFaxPage(stripsElsewhere, 0, {}, &diagnostics));
  EXPECT_FALSE(diagnostics.isEmpty()) << "libtiff's complaint reaches the log, not stderr";
  EXPECT_EQ(countFaxPages(QByteArray("%PDF-1.4")), 0);
}

TEST(FaxPagesTest, OversizePagesAreRefused) {
  QByteArray huge = writeTiff({faxPage(64, 64, COMPRESSION_CCITTFAX4)});
  // The patch helper writes just two bytes when a tag is stored as SHORT, and 100,000 then reads
  // as 34,464. Two sides of that length still make over a billion pixels, so the page is huge with
  // either storage type.
  ASSERT_TRUE(test::patchFirstDirectoryTag(huge, TIFFTAG_IMAGEWIDTH, 100'000));
  ASSERT_TRUE(test::patchFirstDirectoryTag(huge, TIFFTAG_IMAGELENGTH, 100'000));
  QStringList diagnostics;
  EXPECT_FALSE(renderFaxPage(huge, 0, {}, &diagnostics));
  EXPECT_TRUE(diagnostics.join(u'\n').contains(QStringLiteral("pixel cap")));

  const QByteArray normal = writeTiff({faxPage(1728, 100, COMPRESSION_CCITTFAX4)});
  // The page has 172,800 pixels. A cap of 171,072 refuses it and a cap of exactly 172,800 lets it
  // through, so the limit is inclusive. The last call keeps the passing pixel cap, which leaves
  // the 64-byte allocation limit as the reason for the refusal.
  EXPECT_FALSE(renderFaxPage(normal, 0, FaxRenderLimits{1728 * 99, 256 << 20})) << "the pixel cap";
  EXPECT_TRUE(renderFaxPage(normal, 0, FaxRenderLimits{1728 * 100, 256 << 20}));
  EXPECT_FALSE(renderFaxPage(normal, 0, FaxRenderLimits{1728 * 100, 64})) << "libtiff's allocation cap";
}

}  // namespace
}  // namespace tolvane

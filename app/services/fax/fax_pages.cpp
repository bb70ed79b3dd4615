/*
 * Turns one page of a TIFF held in memory into black and white RGBA pixels with libtiff, and
 * shrinks such pixels for thumbnails. Opening checks the header, obtains the library's entry
 * points and connects callbacks that read from the byte array and collect messages. Upright
 * one-bit pages in strips are decoded directly and expanded through a table of eight pixels per
 * byte. Other layouts go through libtiff's own RGBA reader, and each pixel is then set to black or
 * white.
 */
#include "services/fax/fax_pages.h"

#include "core/utils/app_logger.h"
#include "services/fax/fax_download.h"
#include "services/fax/tiff_runtime.h"

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tolvane {
namespace {

// A read-only view of the bytes for libtiff's client interface.
struct MemoryFile {
  // Only a reference: the bytes have to outlive this view, and the view has to outlive the TIFF
  // handle that calls back into it.
  const QByteArray& bytes;
  toff_t position = 0;
  QStringList* diagnostics;
};

tmsize_t readProc(thandle_t h, void* buffer, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  const auto total = static_cast<toff_t>(f->bytes.size());
  // A seek may have left the position past the end. Testing that first keeps the unsigned
  // subtraction below from wrapping around.
  if (size <= 0 || f->position >= total) return 0;
  // Near the end the count is cut short: with 10 bytes and the position at 8, a request for 4
  // returns 2.
  const toff_t n = std::min<toff_t>(static_cast<toff_t>(size), total - f->position);
  std::memcpy(buffer, f->bytes.constData() + f->position, n);
  f->position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t seekProc(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  const auto total = static_cast<toff_t>(f->bytes.size());
  toff_t base = 0;
  if (whence == SEEK_CUR) base = f->position;
  if (whence == SEEK_END) base = total;
  const toff_t target = base + offset;
  if (target < base && offset > 0) return static_cast<toff_t>(-1);  // wrapped around
  f->position = target;
  return target;
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<toff_t>(static_cast<MemoryFile*>(h)->bytes.size()); }
// Zero declines memory mapping, so libtiff reads through readProc.
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

// A caller that renders on another thread passes a list and logs the lines itself; without a list
// they are logged here.
void note(MemoryFile& file, const QString& line) {
  if (file.diagnostics)
    file.diagnostics->append(line);
  else
    logWarning(line);
}

int report(void* user, const char* module, const char* format, va_list args, const char* kind) {
  char text[512];
  // A longer message is cut to fit the buffer, terminator included.
  std::vsnprintf(text, sizeof text, format, args);
  note(*static_cast<MemoryFile*>(user), QStringLiteral("[FaxPages] libtiff %1 (%2): %3")
                                            .arg(QLatin1String(kind), QString::fromUtf8(module ? module : "-"),
                                                 QString::fromUtf8(text)));
  return 1;  // handled: nothing reaches libtiff's global handlers (stderr)
}

int onError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  return report(user, module, format, args, "error");
}
int onWarning(TIFF*, void* user, const char* module, const char* format, va_list args) {
  return report(user, module, format, args, "warning");
}

// A unique_ptr does not call its deleter for a null pointer, so an empty handle may carry no
// runtime.
struct TiffCloser {
  const TiffRuntime* t = nullptr;
  void operator()(TIFF* tif) const { t->close(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// An open file's handle carries the library's entry points in its deleter (`runtimeOf`).
TiffHandle open(MemoryFile& file, qint64 maxAlloc) {
  // Checked first, so bytes without a TIFF header do not reach the library.
  if (!isFaxTiff(file.bytes)) return TiffHandle(nullptr, {});
  QString why;
  const TiffRuntime* runtime = tiffRuntime(&why);
  if (!runtime) {
    note(file, QStringLiteral("[FaxPages] the TIFF reader could not be opened: ") + why);
    return TiffHandle(nullptr, {});
  }
  const TiffRuntime& t = *runtime;
  TIFFOpenOptions* options = t.openOptionsAlloc();
  // Caps each single allocation by the decoder, so that a damaged size tag makes decoding fail
  // instead of claiming a huge block.
  t.openOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(maxAlloc));
  t.openOptionsSetErrorHandlerExtR(options, onError, &file);
  t.openOptionsSetWarningHandlerExtR(options, onWarning, &file);
  // "r" opens for reading and "m" turns memory mapping off; "fax" is only the name libtiff uses
  // for the file in its messages.
  TIFF* tif = t.clientOpenExt("fax", "rm", &file, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                              unmapProc, options);
  // The options are needed only for the open call, so they are freed whether or not it succeeded.
  t.openOptionsFree(options);
  return TiffHandle(tif, {runtime});
}

// Only for a handle that is not null, since an empty one may hold no runtime.
const TiffRuntime& runtimeOf(const TiffHandle& tif) { return *tif.get_deleter().t; }

void putPixel(char* out, bool white) {
  const char v = white ? char(255) : char(0);
  out[0] = v;
  out[1] = v;
  out[2] = v;
  out[3] = char(255);
}

// The eight RGBA pixels of every byte of a row's bits, most significant bit leftmost: a row is expanded a
// byte at a time rather than a bit at a time.
using EightPixels = std::array<std::array<char, 32>, 256>;

// With zeroIsWhite set, byte 0x80 becomes one black pixel followed by seven white ones; without
// it, one white pixel followed by seven black ones.
EightPixels eightPixelsOf(bool zeroIsWhite) {
  EightPixels table;
  for (int byte = 0; byte < 256; ++byte)
    for (int bit = 0; bit < 8; ++bit) putPixel(table[byte].data() + bit * 4, (((byte >> (7 - bit)) & 1) == 0) == zeroIsWhite);
  return table;
}

// Reads (width + 7) / 8 bytes and writes width * 4. For a width of 20, two whole bytes give 16
// pixels and the last 4 come from the third byte.
void expandRow(const EightPixels& eights, const unsigned char* bits, int width, char* pixel) {
  const int whole = width / 8;
  int i = 0;
#ifdef __SSE2__
  // A page is far larger than the caches: stores that bypass them do not read every line in first.
  if (reinterpret_cast<quintptr>(pixel) % 16 == 0)
    for (; i < whole; ++i, pixel += 32) {
      // The streaming store needs a target aligned to 16 bytes, and steps of 32 keep it so. The
      // table has no such guarantee, hence the unaligned load.
      const auto* from = reinterpret_cast<const __m128i*>(eights[bits[i]].data());
      _mm_stream_si128(reinterpret_cast<__m128i*>(pixel), _mm_loadu_si128(from));
      _mm_stream_si128(reinterpret_cast<__m128i*>(pixel + 16), _mm_loadu_si128(from + 1));
    }
#endif
  // Covers the whole row when the target was not aligned for streaming; otherwise the index has
  // already reached the end.
  for (; i < whole; ++i, pixel += 32) std::memcpy(pixel, eights[bits[i]].data(), 32);
  // The last byte's pixels past the row's end are padding.
  if (const int rest = width % 8) std::memcpy(pixel, eights[bits[whole]].data(), static_cast<size_t>(rest) * 4);
}

// One bit per pixel in strips: decoded strip by strip and expanded, the common case of a fax.
bool readBilevel(const TiffRuntime& t, TIFF* tif, int width, int height, char* out) {
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  t.getFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  const bool zeroIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
  uint32_t rowsPerStrip = 0;
  t.getFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  // libtiff reports a missing tag as a huge number, which the height brings down to a single
  // strip. Raising zero to 1 keeps the loop below moving forward.
  rowsPerStrip = std::min<uint32_t>(std::max<uint32_t>(rowsPerStrip, 1), static_cast<uint32_t>(height));
  const tmsize_t rowBytes = t.scanlineSize(tif);
  // expandRow reads this many bytes from each row: a width of 1728 needs 216.
  if (rowBytes < (width + 7) / 8) return false;
  std::vector<unsigned char> strip(static_cast<size_t>(rowBytes) * rowsPerStrip);
  const EightPixels eights = eightPixelsOf(zeroIsWhite);
  int row = 0;
  for (tstrile_t s = 0; row < height; ++s) {
    // The last strip may be shorter: a height of 100 with 64 rows per strip is read as 64 and then
    // 36.
    const int rows = std::min<int>(static_cast<int>(rowsPerStrip), height - row);
    const tmsize_t wanted = rowBytes * rows;
    // A strip that comes up short fails the page, since the buffer could still hold rows of the
    // strip before it.
    if (t.readEncodedStrip(tif, s, strip.data(), wanted) != wanted) return false;
    for (int r = 0; r < rows; ++r, ++row)
      expandRow(eights, strip.data() + static_cast<size_t>(rowBytes) * r, width,
                out + static_cast<size_t>(row) * width * 4);
  }
#ifdef __SSE2__
  // Those stores are seen by other threads, that the page is handed to, only after this.
  _mm_sfence();
#endif
  return true;
}

// Any other layout through libtiff's RGBA reader; a red channel of half or more is white.
bool readRgba(const TiffRuntime& t, TIFF* tif, int width, int height, char* out) {
  char message[1024];
  if (!t.rgbaImageOk(tif, message)) return false;
  std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
  // The final 0 asks the reader to carry on past a decoding error instead of stopping at the first
  // one.
  if (!t.readRgbaImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) return false;
  // Red alone decides: 127 turns black, 128 turns white.
  for (size_t i = 0; i < raster.size(); ++i) putPixel(out + i * 4, TIFFGetR(raster[i]) >= 128);
  return true;
}

// Tests what readBilevel depends on: one bit and one sample per pixel, rows from the top left,
// strips instead of tiles, and a plain black or white meaning of zero.
bool isStripBilevel(const TiffRuntime& t, TIFF* tif) {
  uint16_t bits = 1, samples = 1, orientation = ORIENTATION_TOPLEFT, photometric = PHOTOMETRIC_MINISWHITE;
  t.getFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  t.getFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  t.getFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  t.getFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  return bits == 1 && samples == 1 && orientation == ORIENTATION_TOPLEFT && !t.isTiled(tif) &&
         (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
}

}  // namespace

int countFaxPages(const QByteArray& bytes, QStringList* diagnostics) {
  MemoryFile file{bytes, 0, diagnostics};
  // Each TIFF directory counts as one page, and a file that does not open counts as none.
  const TiffHandle tif = open(file, FaxRenderLimits().maxDecoderAlloc);
  if (!tif) return 0;
  return static_cast<int>(runtimeOf(tif).numberOfDirectories(tif.get()));
}

std::optional<FaxRenderedPage> renderFaxPage(const QByteArray& bytes, int pageIndex, const FaxRenderLimits& limits,
                                             QStringList* diagnostics) {
  // Declared before the handle and so destroyed after it, because closing the TIFF still uses this
  // view.
  MemoryFile file{bytes, 0, diagnostics};
  const TiffHandle tif = open(file, limits.maxDecoderAlloc);
  if (!tif) return std::nullopt;
  const TiffRuntime& t = runtimeOf(tif);
  // Has to come before the cast to tdir_t, which is unsigned and would turn -1 into a large
  // directory number.
  if (pageIndex < 0 || pageIndex >= static_cast<int>(t.numberOfDirectories(tif.get()))) return std::nullopt;
  if (!t.setDirectory(tif.get(), static_cast<tdir_t>(pageIndex))) return std::nullopt;
  uint32_t width = 0, height = 0;
  if (!t.getField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !t.getField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
    return std::nullopt;
  if (width < 1 || height < 1) return std::nullopt;
  const qint64 pixels = static_cast<qint64>(width) * height;
  if (pixels > limits.maxPagePixels) {
    note(file, QStringLiteral("[FaxPages] page %1 × %2 is above the pixel cap; not rendered").arg(width).arg(height));
    return std::nullopt;
  }
  FaxRenderedPage page{QByteArray(pixels * 4, Qt::Uninitialized), static_cast<int>(width), static_cast<int>(height)};
  const bool read = isStripBilevel(t, tif.get())
                        ? readBilevel(t, tif.get(), page.width, page.height, page.rgba.data())
                        : readRgba(t, tif.get(), page.width, page.height, page.rgba.data());
  // The pixel memory was allocated uninitialized, so a failed read has to drop the page.
  if (!read) return std::nullopt;
  float x = 0, y = 0;
  // Both resolutions are taken or neither, because only their ratio is used to correct the height.
  if (t.getField(tif.get(), TIFFTAG_XRESOLUTION, &x) && t.getField(tif.get(), TIFFTAG_YRESOLUTION, &y) &&
      std::isfinite(x) && std::isfinite(y) && x > 0 && y > 0) {
    page.xDpi = x;
    page.yDpi = y;
  }
  return page;
}

int FaxPixelBuffer::displayHeight() const {
  // Only a plausible ratio stretches: a damaged tag must not turn a page into a line.
  if (xDpi <= 0 || yDpi <= 0) return height;
  // Rows further apart than columns make the page taller: at 204 × 98 dpi the ratio is about 2.08,
  // so 1100 rows are shown as 2290.
  const double ratio = double(xDpi) / yDpi;
  if (ratio < 0.25 || ratio > 4) return height;
  return std::max(1, static_cast<int>(std::lround(height * ratio)));
}

FaxPixelBuffer downscaleFaxPixels(const QByteArray& rgba, int width, int height) {
  // A buffer too small for the stated size gives an empty result, as the copying below trusts
  // width and height.
  if (width < 1 || height < 1 || rgba.size() < static_cast<qint64>(width) * height * 4) return {};
  // Pages are only made smaller; one that is narrow enough keeps its size.
  if (width <= kFaxThumbnailWidth) return {rgba, width, height};
  // Keeps the proportions in pixels, with at least one row left for a very wide, low page.
  const int targetHeight = std::max(1, static_cast<int>(std::lround(height * double(kFaxThumbnailWidth) / width)));
  FaxPixelBuffer out{QByteArray(qint64(kFaxThumbnailWidth) * targetHeight * 4, Qt::Uninitialized), kFaxThumbnailWidth,
                     targetHeight, 0, 0};
  const char* source = rgba.constData();
  char* target = out.rgba.data();
  for (int i = 0; i < targetHeight; ++i) {
    // Picks one source row for each target row without blending: 300 rows shrunk to 100 use rows
    // 0, 3, 6 and so on. As i stays below targetHeight, the result stays below height.
    const qint64 sourceRow = static_cast<qint64>(height) * i / targetHeight;
    for (int j = 0; j < kFaxThumbnailWidth; ++j) {
      const qint64 sourceColumn = static_cast<qint64>(width) * j / kFaxThumbnailWidth;
      std::memcpy(target, source + (sourceRow * width + sourceColumn) * 4, 4);
      target += 4;
    }
  }
  return out;
}

}  // namespace tolvane

#pragma once

// The pages of a fax's TIFF: how many there are, one page as black-and-white RGBA pixels, and the
// reduction of a page to a thumbnail. Reading is bounded: a page above the pixel cap, a file libtiff
// cannot read within its allocation cap, or a damaged file gives no page, never a crash.

#include <QByteArray>
#include <QStringList>

#include <optional>

namespace tolvane {

// Rows top first, 4 bytes per pixel (red, green, blue, alpha), no gaps: exactly width × height × 4 bytes.
// Every pixel of a rendered page is white or black, opaque. Empty with width and height 0: nothing to show.
struct FaxPixelBuffer {
  QByteArray rgba;
  int width = 0;
  int height = 0;
  // The page's resolution in dots per inch (0 when the file does not say); a standard-resolution fax is
  // half as fine down the page as across it.
  float xDpi = 0;
  float yDpi = 0;

  qint64 byteCount() const { return rgba.size(); }
  // The height at which the page shows in its true proportions.
  int displayHeight() const;
};
using FaxRenderedPage = FaxPixelBuffer;

struct FaxRenderLimits {
  qint64 maxPagePixels = 32LL * 1024 * 1024;    // 128 MiB of RGBA; a fine A3 fax page is well below
  qint64 maxDecoderAlloc = 256LL * 1024 * 1024;  // libtiff's cap on any single allocation
};

inline constexpr int kFaxThumbnailWidth = 360;

// libtiff's errors and warnings go to `diagnostics` when given (rendering off the UI thread), else to the log.
int countFaxPages(const QByteArray& bytes, QStringList* diagnostics = nullptr);
std::optional<FaxRenderedPage> renderFaxPage(const QByteArray& bytes, int pageIndex, const FaxRenderLimits& limits = {},
                                             QStringList* diagnostics = nullptr);

// Pages up to 360 pixels wide come back as they are; wider ones are reduced to 360 pixels by nearest
// neighbour. A buffer shorter than its size says gives the empty buffer.
FaxPixelBuffer downscaleFaxPixels(const QByteArray& rgba, int width, int height);

}  // namespace tolvane

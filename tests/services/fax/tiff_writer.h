#pragma once

// Fax TIFFs for the tests, written by libtiff itself: bilevel pages in CCITT G3 or G4 (or uncompressed),
// with a known pattern, and an 8-bit grey page for the general reader.

#include <QByteArray>
#include <QTemporaryFile>

#include <tiffio.h>

#include <functional>
#include <vector>

namespace tolvane::test {

struct TiffPage {
  int width = 0;
  int height = 0;
  std::function<bool(int x, int y)> black;  // the pattern
  uint16_t compression = COMPRESSION_CCITTFAX4;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  int bitsPerSample = 1;  // 8: a grey page whose black pixels are 0 and white ones 200
};

// A checkerboard of 8-pixel squares over the left half of the page; the right half is white.
inline bool checkerLeftHalf(int width, int x, int y) { return x < width / 2 && ((x / 8 + y / 8) % 2 == 0); }

inline TiffPage faxPage(int width, int height, uint16_t compression) {
  return {width, height, [width](int x, int y) { return checkerLeftHalf(width, x, y); }, compression};
}

inline QByteArray writeTiff(const std::vector<TiffPage>& pages) {
  QTemporaryFile file;
  if (!file.open()) return {};
  file.close();
  TIFF* tif = TIFFOpen(file.fileName().toLocal8Bit().constData(), "w");
  if (!tif) return {};
  for (const TiffPage& page : pages) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, page.bitsPerSample);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, page.bitsPerSample == 1 ? page.compression : COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.bitsPerSample == 1 ? page.photometric : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 204.0);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 196.0);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    std::vector<unsigned char> row(page.bitsPerSample == 1 ? (page.width + 7) / 8 : page.width);
    const bool blackIsOne = page.photometric == PHOTOMETRIC_MINISWHITE;
    for (int y = 0; y < page.height; ++y) {
      std::fill(row.begin(), row.end(), 0);
      for (int x = 0; x < page.width; ++x) {
        const bool black = page.black(x, y);
        if (page.bitsPerSample == 8) {
          row[x] = black ? 0 : 200;
        } else if (black == blackIsOne) {
          row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
      }
      TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  QFile back(file.fileName());
  if (!back.open(QIODevice::ReadOnly)) return {};
  return back.readAll();
}

// Overwrites the value of a SHORT or LONG tag in the first directory of a little-endian TIFF (to make pages
// that claim what libtiff would not write).
inline bool patchFirstDirectoryTag(QByteArray& tiff, uint16_t tag, uint32_t value) {
  const auto u16 = [&](qsizetype at) { return uint16_t(uint8_t(tiff[at]) | uint8_t(tiff[at + 1]) << 8); };
  const auto u32 = [&](qsizetype at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
  if (tiff.size() < 8 || tiff[0] != 'I') return false;
  const uint32_t ifd = u32(4);
  const uint16_t count = u16(ifd);
  for (uint16_t i = 0; i < count; ++i) {
    const qsizetype entry = ifd + 2 + 12 * i;
    if (u16(entry) != tag) continue;
    const uint16_t type = u16(entry + 2);
    for (int b = 0; b < (type == TIFF_SHORT ? 2 : 4); ++b) tiff[entry + 8 + b] = char((value >> (8 * b)) & 0xFF);
    return true;
  }
  return false;
}

}  // namespace tolvane::test

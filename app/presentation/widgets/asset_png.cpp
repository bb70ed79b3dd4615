#include "presentation/widgets/asset_png.h"

#include <QFile>
#include <QtEndian>

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace tolvane::asset_png {
namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct AssetPngSource {
  const QByteArray& bytes;
  qsizetype at = 0;
};

void assetPngRead(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<AssetPngSource*>(png_get_io_ptr(png));
  if (length > size_t(source->bytes.size() - source->at)) png_error(png, "truncated");
  std::memcpy(out, source->bytes.constData() + source->at, length);
  source->at += qsizetype(length);
}

// A broken picture is told by the null result; libpng's own report would go to the standard error.
void assetPngError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void assetPngWarning(png_structp, png_const_charp) {}

// libpng reports through longjmp: nothing with a destructor lives in the frame that calls setjmp.
bool assetPngDecode(const QByteArray& bytes, QImage* image) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, assetPngError, assetPngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  AssetPngSource source{bytes};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, assetPngRead);
  png_read_info(png, info);
  // Colour-space chunks Qt's reader turns into the picture's colour space, its own way: such a picture goes
  // to it.
  if (png_get_valid(png, info, PNG_INFO_gAMA | PNG_INFO_cHRM | PNG_INFO_iCCP | PNG_INFO_sRGB)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int colour = png_get_color_type(png, info);
  const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  png_set_expand(png);  // palettes, grey below 8 bits and transparency chunks to full channels
  png_set_strip_16(png);
  if (!(colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
  if (!alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(png);  // ARGB32 is B, G, R, A in memory on a little-endian machine
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (width == 0 || height == 0 || width > 16384 || height > 16384 || png_get_rowbytes(png, info) != width * 4) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  *image = QImage(int(width), int(height), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (image->isNull()) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  uchar* bits = image->bits();
  const qsizetype stride = image->bytesPerLine();
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 row = 0; row < height; ++row) png_read_row(png, bits + stride * row, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

QSize size(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // The signature, then the IHDR chunk: its length and name, width and height.
  const QByteArray head = file.read(24);
  if (head.size() < 24 || std::memcmp(head.constData(), kPngSignature, 8) != 0 || head.mid(12, 4) != "IHDR") return {};
  const auto width = qFromBigEndian<quint32>(head.constData() + 16);
  const auto height = qFromBigEndian<quint32>(head.constData() + 20);
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return {};
  return QSize(int(width), int(height));
}

QImage read(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  if (bytes.size() < 8 || std::memcmp(bytes.constData(), kPngSignature, 8) != 0) return {};
  QImage image;
  if (!assetPngDecode(bytes, &image)) return {};
  return image;
}

}  // namespace tolvane::asset_png

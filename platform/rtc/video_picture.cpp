#include "platform/rtc/video_picture.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace tolvane::rtc {

namespace {

// Qt 6.4 maps a YUV420P frame by dividing by its number of chroma rows: a picture one row high (which a far
// end may send) would end the process there.
constexpr int kMinHeight = 2;

QVideoFrameFormat::ColorSpace colorSpaceOf(const GstVideoColorimetry& colorimetry) {
  switch (colorimetry.matrix) {
    case GST_VIDEO_COLOR_MATRIX_BT601:
      return QVideoFrameFormat::ColorSpace_BT601;
    case GST_VIDEO_COLOR_MATRIX_BT709:
      return QVideoFrameFormat::ColorSpace_BT709;
    case GST_VIDEO_COLOR_MATRIX_BT2020:
      return QVideoFrameFormat::ColorSpace_BT2020;
    default:
      return QVideoFrameFormat::ColorSpace_Undefined;
  }
}

QVideoFrameFormat::ColorRange colorRangeOf(const GstVideoColorimetry& colorimetry) {
  switch (colorimetry.range) {
    case GST_VIDEO_COLOR_RANGE_0_255:
      return QVideoFrameFormat::ColorRange_Full;
    case GST_VIDEO_COLOR_RANGE_16_235:
      return QVideoFrameFormat::ColorRange_Video;
    default:
      return QVideoFrameFormat::ColorRange_Unknown;
  }
}

// Y'CbCr to R'G'B' in fixed point with 16 fractional bits.
struct Matrix {
  int yScale, yOffset;
  int crToR, cbToG, crToG, cbToB;
};

constexpr int kHalf = 1 << 15;

constexpr int fixedPoint(double v) {
  return int(v * 65536.0 + (v < 0 ? -0.5 : 0.5));
}

// From the luma weights of red and blue; limited range spreads 16..235 (luma) and 16..240 (chroma) to 0..255.
constexpr Matrix matrix(double kr, double kb, bool fullRange) {
  const double kg = 1.0 - kr - kb;
  const double luma = fullRange ? 1.0 : 255.0 / 219.0;
  const double chroma = fullRange ? 1.0 : 255.0 / 224.0;
  return {fixedPoint(luma),
          fullRange ? 0 : 16,
          fixedPoint(2 * (1 - kr) * chroma),
          fixedPoint(2 * (1 - kb) * kb / kg * chroma),
          fixedPoint(2 * (1 - kr) * kr / kg * chroma),
          fixedPoint(2 * (1 - kb) * chroma)};
}

// BT.601, BT.709 and BT.2020, each in limited and in full range.
constexpr Matrix kMatrices[3][2] = {{matrix(0.299, 0.114, false), matrix(0.299, 0.114, true)},
                                    {matrix(0.2126, 0.0722, false), matrix(0.2126, 0.0722, true)},
                                    {matrix(0.2627, 0.0593, false), matrix(0.2627, 0.0593, true)}};

// What the frame says it is; BT.601 in limited range where it does not say, as video encoders send it.
const Matrix& matrixOf(const QVideoFrameFormat& format) {
  const int range = format.colorRange() == QVideoFrameFormat::ColorRange_Full ? 1 : 0;
  switch (format.colorSpace()) {
    case QVideoFrameFormat::ColorSpace_BT709:
      return kMatrices[1][range];
    case QVideoFrameFormat::ColorSpace_BT2020:
      return kMatrices[2][range];
    default:
      return kMatrices[0][range];
  }
}

// Clamping to 0..255 by looking the shifted sum up: cheaper than two comparisons per channel.
constexpr int kClampBelow = 384;
constexpr std::array<uchar, 1024> kClamp = [] {
  std::array<uchar, 1024> table{};
  for (int i = 0; i < int(table.size()); ++i) table[size_t(i)] = uchar(std::clamp(i - kClampBelow, 0, 255));
  return table;
}();

constexpr bool fitsClamp(const Matrix& m) {
  const int darkest = (0 - m.yOffset) * m.yScale + kHalf, brightest = (255 - m.yOffset) * m.yScale + kHalf;
  const int lowest = std::min({darkest - 128 * m.crToR, darkest - 127 * (m.cbToG + m.crToG), darkest - 128 * m.cbToB});
  const int highest =
      std::max({brightest + 127 * m.crToR, brightest + 128 * (m.cbToG + m.crToG), brightest + 127 * m.cbToB});
  return (lowest >> 16) >= -kClampBelow && (highest >> 16) < int(kClamp.size()) - kClampBelow;
}
static_assert([] {
  for (const auto& space : kMatrices)
    for (const Matrix& m : space)
      if (!fitsClamp(m)) return false;
  return true;
}());

struct Plane {
  const uchar* bits;
  int stride;
  int rows;  // as many as the frame holds, which for an odd height may be one fewer than the picture needs
};

// One pass, two rows at a time: each chroma sample serves two columns of two rows.
void convert(const Plane& y, const Plane& u, const Plane& v, const Matrix& m, int width, int height, QImage& image) {
  const int yScale = m.yScale, yOffset = m.yOffset;
  const int crToR = m.crToR, cbToG = m.cbToG, crToG = m.crToG, cbToB = m.cbToB;
  const uchar* clamp = kClamp.data() + kClampBelow;
  const auto pixel = [clamp](int luma, int red, int green, int blue) {
    return 0xff000000u | quint32(clamp[(luma + red) >> 16]) << 16 | quint32(clamp[(luma + green) >> 16]) << 8 |
           quint32(clamp[(luma + blue) >> 16]);
  };
  const int lastChromaRow = std::min(u.rows, v.rows) - 1;
  uchar* out = image.bits();
  const qsizetype outStride = image.bytesPerLine();
  for (int row = 0; row < height; row += 2) {
    const int next = std::min(row + 1, height - 1);  // the last row of an odd height pairs with itself
    const uchar* lumaTop = y.bits + qsizetype(row) * y.stride;
    const uchar* lumaBottom = y.bits + qsizetype(next) * y.stride;
    const int chromaRow = std::min(row / 2, lastChromaRow);
    const uchar* cb = u.bits + qsizetype(chromaRow) * u.stride;
    const uchar* cr = v.bits + qsizetype(chromaRow) * v.stride;
    auto* top = reinterpret_cast<quint32*>(out + row * outStride);
    auto* bottom = reinterpret_cast<quint32*>(out + next * outStride);
    for (int x = 0; x < width; ++x) {
      const int b = cb[x / 2] - 128, r = cr[x / 2] - 128;
      const int red = crToR * r, green = -cbToG * b - crToG * r, blue = cbToB * b;
      top[x] = pixel((lumaTop[x] - yOffset) * yScale + kHalf, red, green, blue);
      bottom[x] = pixel((lumaBottom[x] - yOffset) * yScale + kHalf, red, green, blue);
    }
  }
}

}  // namespace

QVideoFrame toVideoFrame(GstSample* sample) {
  GstVideoInfo info;
  GstCaps* caps = gst_sample_get_caps(sample);
  if (!caps || !gst_video_info_from_caps(&info, caps) || GST_VIDEO_INFO_HEIGHT(&info) < kMinHeight) return {};
  const GstVideoFormat from = GST_VIDEO_INFO_FORMAT(&info);
  if (from != GST_VIDEO_FORMAT_I420 && from != GST_VIDEO_FORMAT_BGRx) return {};
  GstVideoFrame picture;
  if (!gst_video_frame_map(&picture, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) return {};
  QVideoFrameFormat format(QSize(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info)),
                           from == GST_VIDEO_FORMAT_I420 ? QVideoFrameFormat::Format_YUV420P
                                                         : QVideoFrameFormat::Format_BGRX8888);
  format.setColorSpace(colorSpaceOf(info.colorimetry));
  format.setColorRange(colorRangeOf(info.colorimetry));
  QVideoFrame frame(format);
  if (frame.map(QVideoFrame::WriteOnly)) {
    for (int plane = 0; plane < int(GST_VIDEO_FRAME_N_PLANES(&picture)); ++plane) {
      const auto* bits = static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&picture, plane));
      const int fromStride = GST_VIDEO_FRAME_PLANE_STRIDE(&picture, plane);
      const int toStride = frame.bytesPerLine(plane);
      // Qt lays out an odd-sized frame with one chroma row fewer than the picture has: the last is left out.
      const int heldRows = toStride > 0 ? frame.mappedBytes(plane) / toStride : 0;
      const int rows = std::min(GST_VIDEO_FRAME_COMP_HEIGHT(&picture, plane), heldRows);
      const int rowBytes = GST_VIDEO_FRAME_COMP_WIDTH(&picture, plane) * GST_VIDEO_FRAME_COMP_PSTRIDE(&picture, plane);
      const int width = std::min({rowBytes, fromStride, toStride});
      uchar* to = frame.bits(plane);
      if (fromStride == toStride && width == toStride) {
        std::memcpy(to, bits, size_t(rows) * size_t(toStride));
      } else {
        for (int row = 0; row < rows; ++row)
          std::memcpy(to + qsizetype(row) * toStride, bits + qsizetype(row) * fromStride, size_t(width));
      }
    }
    frame.unmap();
  } else {
    frame = {};
  }
  gst_video_frame_unmap(&picture);
  return frame;
}

QImage frameImage(const QVideoFrame& frame) {
  if (!frame.isValid()) return {};
  if (frame.pixelFormat() == QVideoFrameFormat::Format_BGRX8888 && frame.rotationAngle() == QVideoFrame::Rotation0 &&
      !frame.mirrored()) {
    // Already a picture as the painter draws it (converted in the pipeline): the image reads the frame's own
    // memory, which stays mapped for as long as the image or a copy of it lives.
    auto* mapped = new QVideoFrame(frame);
    if (!mapped->map(QVideoFrame::ReadOnly) || mapped->bytesPerLine(0) < mapped->width() * 4 ||
        mapped->mappedBytes(0) < mapped->bytesPerLine(0) * mapped->height()) {
      if (mapped->isMapped()) mapped->unmap();
      delete mapped;
      return {};
    }
    const uchar* bits = mapped->bits(0);
    return QImage(
        bits, mapped->width(), mapped->height(), mapped->bytesPerLine(0), QImage::Format_RGB32,
        [](void* held) {
          auto* f = static_cast<QVideoFrame*>(held);
          f->unmap();
          delete f;
        },
        mapped);
  }
  if (frame.pixelFormat() != QVideoFrameFormat::Format_YUV420P || frame.rotationAngle() != QVideoFrame::Rotation0 ||
      frame.mirrored())
    return frame.toImage();
  if (frame.height() < kMinHeight) return {};
  QVideoFrame mapped(frame);
  if (!mapped.map(QVideoFrame::ReadOnly)) return {};
  const int width = mapped.width(), height = mapped.height();
  const auto plane = [&mapped](int index) {
    const int stride = mapped.bytesPerLine(index);
    return Plane{mapped.bits(index), stride, stride > 0 ? mapped.mappedBytes(index) / stride : 0};
  };
  const Plane y = plane(0), u = plane(1), v = plane(2);
  const int chromaWidth = (width + 1) / 2;
  QImage image;
  if (mapped.planeCount() == 3 && y.stride >= width && y.rows >= height && u.stride >= chromaWidth &&
      v.stride >= chromaWidth && u.rows >= height / 2 && v.rows >= height / 2) {
    image = QImage(width, height, QImage::Format_RGB32);
    if (!image.isNull()) convert(y, u, v, matrixOf(mapped.surfaceFormat()), width, height, image);
  }
  mapped.unmap();
  return image;
}

}  // namespace tolvane::rtc

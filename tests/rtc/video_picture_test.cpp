// Video pictures from GStreamer into frames, and frames into the images the video views paint; pictures
// scaled in the pipeline to the size they are shown at.

#include "platform/rtc/video_picture.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <QVideoSink>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>

#include "platform/rtc/gst_support.h"
#include "platform/rtc/local_video_preview.h"
#include "platform/rtc/media_stream.h"
#include "platform/rtc/video_capture_pipe.h"
#include "platform/rtc/video_fit.h"
#include "support/test_environment.h"

using namespace tolvane::rtc;

namespace {

using Sample = std::function<int(int x, int y)>;

// What a row holds past the picture's width: no pixel may show it.
constexpr uchar kPadding = 255;

// A YUV420P frame laid out as Qt lays it out, its samples from `luma` and (at chroma coordinates) `cb`, `cr`.
QVideoFrame yuvFrame(QSize size, const Sample& luma, const Sample& cb, const Sample& cr,
                     QVideoFrameFormat::ColorSpace space = QVideoFrameFormat::ColorSpace_Undefined,
                     QVideoFrameFormat::ColorRange range = QVideoFrameFormat::ColorRange_Unknown) {
  // The colour space and range go into the format before the frame is made from it. Left at their
  // defaults they leave the frame silent about its colours.
  QVideoFrameFormat format(size, QVideoFrameFormat::Format_YUV420P);
  format.setColorSpace(space);
  format.setColorRange(range);
  QVideoFrame frame(format);
  // An invalid frame comes back when mapping fails. The tests then stop at their check of the
  // image's size or at their own mapping.
  if (!frame.map(QVideoFrame::WriteOnly)) return {};
  for (int plane = 0; plane < 3; ++plane) {
    const Sample& sample = plane == 0 ? luma : plane == 1 ? cb : cr;
    // Chroma has one sample for two columns, rounded up: a picture 5 wide has 3 chroma samples in
    // a row, the last serving column 4 alone.
    const int width = plane == 0 ? size.width() : (size.width() + 1) / 2;
    const int stride = frame.bytesPerLine(plane);
    // The row count comes from the memory the frame really has, not from its height. Rounding up
    // as the width does would write past the chroma planes of an odd height.
    for (int y = 0; y < frame.mappedBytes(plane) / stride; ++y) {
      uchar* row = frame.bits(plane) + y * stride;
      // The whole row is filled first and the picture written over its start, so the bytes past
      // `width` keep the padding value and a reader that takes the stride for the width gets wrong
      // colours.
      std::memset(row, kPadding, size_t(stride));
      for (int x = 0; x < width; ++x) row[x] = uchar(sample(x, y));
    }
  }
  frame.unmap();
  return frame;
}

Sample constant(int value) {
  return [value](int, int) { return value; };
}

// The reference conversion in floating point: luma 16..235 and chroma 16..240 are stretched to
// full scale, then weighted. For (81, 90, 240), l is 75.7, b -43.3 and r 127.5, which gives red
// 254.4, green -0.5 and blue -1.0, so (254, 0, 0). Such rounding is why the comparison allows a
// difference of 2.
QRgb bt601(int y, int cb, int cr) {
  const double l = (y - 16) * 255.0 / 219.0, b = (cb - 128) * 255.0 / 224.0, r = (cr - 128) * 255.0 / 224.0;
  // Clamping matters because freely combined samples often name colours outside RGB; without it
  // qRgb would keep only the low byte of such a value and wrap around.
  const auto channel = [](double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); };
  return qRgb(channel(l + 1.402 * r), channel(l - 0.344136 * b - 0.714136 * r), channel(l + 1.772 * b));
}

// Every pixel of `image` within 2 of `expected(x, y)` in each channel; the first that is not, described.
std::string differences(const QImage& image, const std::function<QRgb(int x, int y)>& expected) {
  // Stops at the first wrong pixel, so a broken conversion reports one line and not one for each
  // pixel. A null image has no rows and yields the empty string, the same as a match, which is why
  // callers assert the size first.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb got = image.pixel(x, y), want = expected(x, y);
      if (std::abs(qRed(got) - qRed(want)) > 2 || std::abs(qGreen(got) - qGreen(want)) > 2 ||
          std::abs(qBlue(got) - qBlue(want)) > 2)
        return QStringLiteral("(%1,%2): %3 where %4 was expected")
            .arg(x)
            .arg(y)
            .arg(got & 0xffffff, 6, 16, QLatin1Char('0'))
            .arg(want & 0xffffff, 6, 16, QLatin1Char('0'))
            .toStdString();
    }
  return {};
}

// One colour as samples and as the RGB it must become. A case that names no space or range tests
// what is assumed for a frame that says nothing.
struct SolidCase {
  const char* name;
  int y, cb, cr;
  QRgb rgb;
  QVideoFrameFormat::ColorSpace space = QVideoFrameFormat::ColorSpace_Undefined;
  QVideoFrameFormat::ColorRange range = QVideoFrameFormat::ColorRange_Unknown;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures in
// place of the struct's raw bytes.
void PrintTo(const SolidCase& c, std::ostream* os) {
  *os << c.name;
}

class SolidColour : public testing::TestWithParam<SolidCase> {};

// With one colour all over, the position of a sample cannot matter, only the conversion. The last
// cases tell the variants apart: the BT.709 red read as BT.601 would give red 233, not 255, and
// the full-range grey 200 read as limited range would give 214.
TEST_P(SolidColour, ComesOutAsItsRgb) {
  const SolidCase& c = GetParam();
  const QImage image =
      frameImage(yuvFrame(QSize(6, 4), constant(c.y), constant(c.cb), constant(c.cr), c.space, c.range));
  ASSERT_EQ(image.size(), QSize(6, 4));
  EXPECT_EQ(differences(image, [&](int, int) { return c.rgb; }), "");
}

// BT.601 in limited range unless the frame says otherwise, as encoders send it.
INSTANTIATE_TEST_SUITE_P(
    VideoPicture, SolidColour,
    testing::Values(
        SolidCase{"black", 16, 128, 128, qRgb(0, 0, 0)}, SolidCase{"white", 235, 128, 128, qRgb(255, 255, 255)},
        SolidCase{"mid_grey", 126, 128, 128, qRgb(128, 128, 128)}, SolidCase{"red", 81, 90, 240, qRgb(255, 0, 0)},
        SolidCase{"green", 145, 54, 34, qRgb(0, 255, 0)}, SolidCase{"blue", 41, 240, 110, qRgb(0, 0, 255)},
        SolidCase{"red_said_to_be_bt709", 63, 102, 240, qRgb(255, 0, 0), QVideoFrameFormat::ColorSpace_BT709},
        SolidCase{"grey_said_to_be_full_range", 200, 128, 128, qRgb(200, 200, 200), QVideoFrameFormat::ColorSpace_BT601,
                  QVideoFrameFormat::ColorRange_Full}),
    [](const testing::TestParamInfo<SolidCase>& info) { return std::string(info.param.name); });

// A picture size chosen for how its rows and chroma fall.
struct ShapeCase {
  const char* name;
  QSize size;
  bool widerRows;  // the frame's rows hold more than the picture's width
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
  *os << c.name;
}

class PictureShape : public testing::TestWithParam<ShapeCase> {};

// Every pixel from its own luma and the chroma of its 2x2 block, whatever the rows hold past the picture. Qt
// keeps one chroma row fewer than an odd height needs: its last row serves the rows below it.
TEST_P(PictureShape, EachPixelFromItsOwnSamples) {
  const QSize size = GetParam().size;
  // The patterns stay in limited range: luma 16..235, chroma 16..240. Neighbouring samples differ
  // by large steps, so reading one column or row off shows at once. Cb and Cr follow different
  // patterns (16 and 76 at the origin), so swapped planes show too.
  const Sample luma = [](int x, int y) { return 16 + (x * 37 + y * 53) % 220; };
  const Sample cb = [](int x, int y) { return 16 + (x * 71 + y * 29) % 225; };
  const Sample cr = [](int x, int y) { return 16 + (x * 43 + y * 97 + 60) % 225; };
  const QVideoFrame frame = yuvFrame(size, luma, cb, cr);
  // A second handle to the same picture, because mapping needs a non-const frame. It is used only
  // to learn how the rows are laid out.
  QVideoFrame layout(frame);
  ASSERT_TRUE(layout.map(QVideoFrame::ReadOnly));
  const int chromaRows = layout.mappedBytes(1) / layout.bytesPerLine(1);
  // Checks that the case is what it claims: if the rows were exactly as wide as the picture there
  // would be no padding to misread, and the case would prove nothing. A false flag only skips this
  // check.
  if (GetParam().widerRows) {
    EXPECT_GT(layout.bytesPerLine(0), size.width());
    EXPECT_GT(layout.bytesPerLine(1), (size.width() + 1) / 2);
  }
  layout.unmap();

  const QImage image = frameImage(frame);
  ASSERT_EQ(image.size(), size);
  EXPECT_EQ(differences(image,
                        [&](int x, int y) {
                          // The clamp acts on odd heights alone. In the 5x3 picture y = 2 asks for
                          // chroma row 1, but only row 0 exists, so row 0 is used again. At 720p
                          // the last y, 719, gives row 359 of 360 and stays as it is.
                          const int row = std::min(y / 2, chromaRows - 1);
                          return bt601(luma(x, y), cb(x / 2, row), cr(x / 2, row));
                        }),
            "");
}

INSTANTIATE_TEST_SUITE_P(VideoPicture, PictureShape,
                         testing::Values(ShapeCase{"rows_wider_than_the_picture", QSize(20, 6), true},
                                         ShapeCase{"odd_width_and_height", QSize(5, 3), true},
                                         ShapeCase{"odd_and_wider_rows", QSize(33, 17), true},
                                         ShapeCase{"720p", QSize(1280, 720), false}),
                         [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

TEST(VideoPicture, NoPictureFromAFrameWithoutOne) {
  EXPECT_TRUE(frameImage(QVideoFrame()).isNull());
  // Qt 6.4 cannot map a YUV420P frame one row high (it divides by its chroma rows).
  EXPECT_TRUE(frameImage(QVideoFrame(QVideoFrameFormat(QSize(4, 1), QVideoFrameFormat::Format_YUV420P))).isNull());
}

TEST(VideoPicture, OtherPixelFormatsAsQtConvertsThem) {
  // Another pixel format than YUV420P, with all pixels alike. Each row is addressed through the
  // frame's stride, since rows may be longer than 4 pixels.
  QVideoFrame frame(QVideoFrameFormat(QSize(4, 2), QVideoFrameFormat::Format_XRGB8888));
  ASSERT_TRUE(frame.map(QVideoFrame::WriteOnly));
  for (int y = 0; y < 2; ++y) {
    auto* row = reinterpret_cast<quint32*>(frame.bits(0) + y * frame.bytesPerLine(0));
    for (int x = 0; x < 4; ++x) row[x] = qToBigEndian<quint32>(0xff204060u);  // X, R, G, B in memory order
  }
  frame.unmap();
  const QImage image = frameImage(frame);
  ASSERT_EQ(image.size(), QSize(4, 2));
  // The last pixel of the last row is checked, with the top byte masked off because it carries no
  // colour.
  EXPECT_EQ(image.pixel(3, 1) & 0xffffff, 0x204060u);
}

// A GStreamer sample of `format` whose planes hold row * 16 + column + plane * 100 (mod 256).
using SamplePtr = std::unique_ptr<GstSample, decltype(&gst_sample_unref)>;

// The fill runs over the whole stride, padding included, and `x` counts bytes, not pixels, which
// matters for packed formats. Byte 2 of the first row in plane 1 holds 102. A null `colorimetry`
// keeps the default GStreamer picks for the format and size.
SamplePtr gstSample(GstVideoFormat format, int width, int height, const char* colorimetry = nullptr) {
  ensureGstreamer();
  GstVideoInfo info;
  gst_video_info_set_format(&info, format, guint(width), guint(height));
  // Comes after the format is set, because setting the format resets the colorimetry to a default.
  if (colorimetry) gst_video_colorimetry_from_string(&info.colorimetry, colorimetry);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, info.size, nullptr);
  GstVideoFrame picture;
  gst_video_frame_map(&picture, &info, buffer, GST_MAP_WRITE);
  for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(&picture); ++plane) {
    auto* bits = static_cast<uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&picture, plane));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&picture, plane);
    for (int y = 0; y < GST_VIDEO_FRAME_COMP_HEIGHT(&picture, plane); ++y)
      for (int x = 0; x < stride; ++x) bits[y * stride + x] = uchar(y * 16 + x + int(plane) * 100);
  }
  gst_video_frame_unmap(&picture);
  GstCaps* caps = gst_video_info_to_caps(&info);
  GstSample* sample = gst_sample_new(buffer, caps, nullptr, nullptr);
  // The sample holds its own references to the caps and the buffer, so the local ones are dropped
  // here. The returned pointer then owns the only reference to the sample.
  gst_caps_unref(caps);
  gst_buffer_unref(buffer);
  return SamplePtr(sample, gst_sample_unref);
}

// GStreamer pads these rows to 8 bytes for luma and 4 for chroma, while Qt's rows have their own
// stride, so a plane copied as one block would land askew.
TEST(VideoFrameFromSample, CopiesAnOddSizedPictureIntoQtsLayout) {
  const SamplePtr sample = gstSample(GST_VIDEO_FORMAT_I420, 5, 3, "bt709");
  QVideoFrame frame = toVideoFrame(sample.get());
  ASSERT_TRUE(frame.isValid());
  EXPECT_EQ(frame.size(), QSize(5, 3));
  EXPECT_EQ(frame.pixelFormat(), QVideoFrameFormat::Format_YUV420P);
  EXPECT_EQ(frame.surfaceFormat().colorSpace(), QVideoFrameFormat::ColorSpace_BT709);
  EXPECT_EQ(frame.surfaceFormat().colorRange(), QVideoFrameFormat::ColorRange_Video);
  ASSERT_TRUE(frame.map(QVideoFrame::ReadOnly));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(frame.bits(0)[y * frame.bytesPerLine(0) + x], y * 16 + x) << x << "," << y;
  // Only the first chroma row is compared, since Qt's frame has no second one at height 3. The
  // expected values are 100 to 102 for Cb and 200 to 202 for Cr.
  for (int plane = 1; plane < 3; ++plane)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(frame.bits(plane)[x], x + plane * 100) << "plane " << plane;
}

TEST(VideoFrameFromSample, CarriesAFullRange) {
  const SamplePtr sample = gstSample(GST_VIDEO_FORMAT_I420, 4, 4, "1:4:0:0");  // full range, BT.601 matrix
  const QVideoFrame frame = toVideoFrame(sample.get());
  EXPECT_EQ(frame.surfaceFormat().colorSpace(), QVideoFrameFormat::ColorSpace_BT601);
  EXPECT_EQ(frame.surfaceFormat().colorRange(), QVideoFrameFormat::ColorRange_Full);
}

TEST(VideoFrameFromSample, NoFrameForWhatQtCannotHold) {
  // A refusal is an invalid frame, not an exception. The temporary sample lives to the end of the
  // whole expression, so the raw pointer from `get()` stays valid during the call.
  EXPECT_FALSE(toVideoFrame(gstSample(GST_VIDEO_FORMAT_I420, 4, 1).get()).isValid()) << "one row high";
  EXPECT_FALSE(toVideoFrame(gstSample(GST_VIDEO_FORMAT_RGBx, 4, 4).get()).isValid()) << "not I420";
}

}  // namespace

namespace {

TEST(VideoFrameFromSample, ABgrxPictureIsCopiedAndPaintedFromTheFrameItself) {
  const SamplePtr sample = gstSample(GST_VIDEO_FORMAT_BGRx, 5, 3);
  const QVideoFrame frame = toVideoFrame(sample.get());
  ASSERT_TRUE(frame.isValid());
  EXPECT_EQ(frame.size(), QSize(5, 3));
  EXPECT_EQ(frame.pixelFormat(), QVideoFrameFormat::Format_BGRX8888);
  // The expected colours follow from the byte pattern: pixel (1, 2) starts at byte 4 of row 2, so
  // blue is 36, green 37 and red 38, or 0x262524.
  const QImage image = frameImage(frame);
  ASSERT_EQ(image.size(), QSize(5, 3));
  // B, G, R, x in memory: byte x*4+0 is blue.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(image.pixel(x, y) & 0xffffff,
                quint32(uchar(y * 16 + x * 4 + 2)) << 16 | quint32(uchar(y * 16 + x * 4 + 1)) << 8 | uchar(y * 16 + x * 4))
          << x << "," << y;
  // The image outlives every frame it came from: it holds the picture's memory itself.
  QImage kept;
  {
    const QVideoFrame other = toVideoFrame(sample.get());
    kept = frameImage(other);
  }
  // `kept` is read after its frame is gone. `image`, whose frame still lives, supplies the value
  // to compare with.
  EXPECT_EQ(kept.pixel(4, 2), image.pixel(4, 2));
}

TEST(VideoFit, CoversTheShownSizeWithThePicturesShapeAndNeverEnlarges) {
  struct Case {
    QSize source, shown, fitted;
  };
  // The larger of the two ratios decides, capped at 1, and fractions round up: 237/720 beats
  // 420/1280, and 1280 * 237 / 720 = 421.3 becomes 422. An empty shown size leaves the source as
  // it is, and no side goes below 2.
  for (const Case& c : {Case{{1280, 720}, {420, 237}, {422, 237}},  // a tile a little taller than 16:9
                        Case{{1280, 720}, {400, 400}, {712, 400}},  // a square tile crops the sides
                        Case{{640, 480}, {600, 200}, {600, 450}},   // a wide tile crops top and bottom
                        Case{{1280, 720}, {1920, 1080}, {1280, 720}},
                        Case{{320, 240}, {}, {320, 240}},
                        Case{{1280, 720}, {1, 1}, {2, 2}}})
    EXPECT_EQ(VideoFit::fittedSize(c.source, c.shown), c.fitted) << c.source.width() << "x" << c.source.height() << " in "
                                                                 << c.shown.width() << "x" << c.shown.height();
}

// appsrc ! VideoFit ! appsink, pictures pushed one at a time and pulled as they come out.
class FitPipeline {
 public:
  FitPipeline() {
    ensureGstreamer();
    pipeline_ = gst_pipeline_new(nullptr);
    src_ = gst_element_factory_make("appsrc", nullptr);
    // The buffers are stamped with times, while appsrc counts in bytes by default.
    g_object_set(src_, "format", GST_FORMAT_TIME, nullptr);
    sink_ = gst_element_factory_make("appsink", nullptr);
    // Without this the sink would hold each picture back until the clock reached its timestamp.
    g_object_set(sink_, "sync", FALSE, nullptr);
    // The bin takes over both elements, so `src_` and `sink_` are borrowed from here on and the
    // destructor releases the pipeline alone.
    gst_bin_add_many(GST_BIN(pipeline_), src_, sink_, nullptr);
    // The fit's elements must be in the same bin before they are linked to the source and the
    // sink.
    fit.addTo(GST_BIN(pipeline_));
    gst_element_link(src_, fit.first());
    gst_element_link(fit.last(), sink_);
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  }
  ~FitPipeline() {
    // A pipeline must be brought to the null state before its last reference goes; this also ends
    // its streaming threads. `fit` is destroyed only after this body has run.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }
  // A picture of `size` whose left half is black and right half white; what comes out for it.
  SamplePtr pass(QSize size) {
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, guint(size.width()), guint(size.height()));
    GstCaps* caps = gst_video_info_to_caps(&info);
    // Set before the push for every picture, so a change of size travels ahead of the first buffer
    // that has it.
    g_object_set(src_, "caps", caps, nullptr);
    gst_caps_unref(caps);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, info.size, nullptr);
    GstVideoFrame picture;
    gst_video_frame_map(&picture, &info, buffer, GST_MAP_WRITE);
    for (guint plane = 0; plane < 3; ++plane) {
      auto* bits = static_cast<uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&picture, plane));
      const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&picture, plane);
      // The width of this plane, not of its stride, so the split falls in the middle of the
      // picture: at 1280, columns 0 to 639 are black. Chroma is 128 throughout, which means no
      // colour.
      const int width = GST_VIDEO_FRAME_COMP_WIDTH(&picture, plane);
      for (int y = 0; y < GST_VIDEO_FRAME_COMP_HEIGHT(&picture, plane); ++y)
        for (int x = 0; x < stride; ++x) bits[y * stride + x] = plane > 0 ? 128 : x < width / 2 ? 16 : 235;
    }
    gst_video_frame_unmap(&picture);
    // The counter lives as long as the pipeline, so timestamps keep rising by a thirtieth of a
    // second even when the size changes between pictures.
    GST_BUFFER_PTS(buffer) = GstClockTime(serial_++) * GST_SECOND / 30;
    // The push takes over the buffer, so there is no unref here, unlike in `gstSample`.
    gst_app_src_push_buffer(GST_APP_SRC(src_), buffer);
    // Waits up to five seconds and gives a null sample if nothing comes out, so a stalled pipeline
    // fails the test and does not hang it.
    return SamplePtr(gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 5 * GST_SECOND), gst_sample_unref);
  }

  // Public so that a test can change the shown size between two pictures.
  VideoFit fit;

 private:
  GstElement* pipeline_;
  GstElement* src_;
  GstElement* sink_;
  int serial_ = 0;
};

// Format and size compare as one value, because fitting changes both: fitted pictures come out as
// BGRx, untouched ones stay I420.
struct Shape {
  GstVideoFormat format;
  QSize size;
  bool operator==(const Shape&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shape& s) {
  return out << gst_video_format_to_string(s.format) << " " << s.size.width() << "x" << s.size.height();
}

Shape shapeOf(GstSample* sample) {
  GstVideoInfo info;
  // A missing sample or unreadable caps become an unknown format with an invalid size. That equals
  // no expected shape, so the comparison fails with a readable message.
  if (!sample || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) return {GST_VIDEO_FORMAT_UNKNOWN, {}};
  return {GST_VIDEO_INFO_FORMAT(&info), QSize(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info))};
}

TEST(VideoFit, FollowsTheShownSizeAndTheSourceInThePipeline) {
  FitPipeline p;
  EXPECT_EQ(shapeOf(p.pass({1280, 720}).get()), (Shape{GST_VIDEO_FORMAT_I420, {1280, 720}})) << "as it comes";
  // Takes effect from the next picture. The height decides here, as 300/720 is more than 400/1280,
  // and the width is 1280 * 300 / 720 = 533.3, rounded up to 534.
  p.fit.setShownSize({400, 300});
  const SamplePtr fitted = p.pass({1280, 720});
  ASSERT_EQ(shapeOf(fitted.get()), (Shape{GST_VIDEO_FORMAT_BGRx, {534, 300}}));
  // Scaled, not cropped or stretched: the halves stay halves, black and white.
  const QVideoFrame frame = toVideoFrame(fitted.get());
  const QImage image = frameImage(frame);
  ASSERT_EQ(image.size(), QSize(534, 300));
  // The split should be at column 267. Columns 262 and 272 lie five to either side, clear of the
  // blend that scaling leaves, and columns 10 and 523 lie equally far from the outer edges.
  EXPECT_LT(qGray(image.pixel(10, 150)), 10);
  EXPECT_LT(qGray(image.pixel(262, 150)), 10);
  EXPECT_GT(qGray(image.pixel(272, 150)), 245);
  EXPECT_GT(qGray(image.pixel(523, 150)), 245);
  p.fit.setShownSize({200, 200});
  EXPECT_EQ(shapeOf(p.pass({1280, 720}).get()), (Shape{GST_VIDEO_FORMAT_BGRx, {356, 200}})) << "a smaller tile";
  EXPECT_EQ(shapeOf(p.pass({640, 480}).get()), (Shape{GST_VIDEO_FORMAT_BGRx, {267, 200}})) << "a source of another shape";
  p.fit.setShownSize({2000, 2000});
  EXPECT_EQ(shapeOf(p.pass({640, 480}).get()), (Shape{GST_VIDEO_FORMAT_BGRx, {640, 480}})) << "never enlarged";
  // An empty size switches the fitting off again, which shows in the format going back to I420 and
  // not only in the size.
  p.fit.setShownSize({});
  EXPECT_EQ(shapeOf(p.pass({640, 480}).get()), (Shape{GST_VIDEO_FORMAT_I420, {640, 480}})) << "as it comes again";
}

// A camera is opened once: the send branch and the own tile's preview take one capture's pictures, and the
// preview makes them the size it is shown at without the sending noticing.
TEST(VideoCapturePipe, TheSendingAndThePreviewOfOneCameraTakeOneCapture) {
  // The kind stays at its default, the test pattern, so the test needs no camera.
  VideoSourceChoice choice;
  choice.maxWidth = 320;
  choice.maxHeight = 240;
  auto track = std::make_shared<MediaStreamTrack>(QStringLiteral("video"), MediaStreamTrack::Origin::Local);
  track->setVideoSource(choice);
  // Atomic so that the callback may count on another thread than the one waiting. Declared before
  // `sending`, it also outlives the pipe whose callback refers to it.
  std::atomic<int> sent{0};
  QString error;
  auto sending = VideoCapturePipe::start(choice, [&](GstSample*) { ++sent; }, [](const QString&) {}, &error);
  ASSERT_TRUE(sending) << error.toStdString();
  // An equal choice, started while the first pipe is still held, joins its capture. This pipe
  // stays open to the end of the test.
  const auto another = VideoCapturePipe::start(choice, [](GstSample*) {}, [](const QString&) {}, &error);
  EXPECT_TRUE(another && another->sharesCaptureWith(*sending));
  VideoSourceChoice larger = choice;
  larger.maxWidth = 640;
  const auto other = VideoCapturePipe::start(larger, [](GstSample*) {}, [](const QString&) {}, &error);
  EXPECT_TRUE(other && !other->sharesCaptureWith(*sending)) << "another size is another capture";

  QVideoSink sink;
  // Stays empty until the first frame, which the wait below relies on. Like the sink, it is
  // declared before the preview and so outlives it.
  QSize shown;
  QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [&](const QVideoFrame& f) { shown = f.size(); });
  LocalVideoPreview preview;
  // Set before the start, so that the first picture already has the right size; the check below
  // reads `shown` as soon as one has arrived.
  preview.setShownSize(QSize(160, 100));
  ASSERT_TRUE(preview.start(track, &sink, true));
  ASSERT_TRUE(tolvane::test::waitUntil([&] { return !shown.isEmpty() && sent > 0; }));
  // The width decides: 160/320 is a half and 100/240 is less, so 320x240 becomes 160x120, taller
  // than the view.
  EXPECT_EQ(shown, QSize(160, 120)) << "covers the view, its shape kept";
  preview.stop();
  // Counted after the stop. Four more pictures must follow, so one already on its way is not
  // enough to pass.
  const int at = sent;
  EXPECT_TRUE(tolvane::test::waitUntil([&] { return sent > at + 3; })) << "the sending goes on without the tile";
  EXPECT_FALSE(track->ended());
}

}  // namespace

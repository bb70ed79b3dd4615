// Video capture: a camera that cannot be opened, the test pattern shown when there is no camera, and shares
// of a virtual X screen and of one window on it, each watched through the local preview. The windows to
// share and the share picker's list come from a probe program running on that display as another program.

#include <gtest/gtest.h>

#include <atomic>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QVideoFrame>
#include <QVideoSink>

#include "platform/rtc/local_video_preview.h"
#include "platform/rtc/media_devices.h"
#include "platform/rtc/video_capture_pipe.h"
#include "platform/rtc/video_source.h"
#include "rtc_harness.h"
#include "support/test_environment.h"
#include "support/x_session.h"

using namespace tolvane;
using namespace tolvane::test;
using rtc::LocalVideoPreview;
using rtc::MediaDevices;
using rtc::VideoSourceChoice;

namespace {

// What a preview shows: every frame it delivers to its video sink.
struct Screen {
  QVideoSink sink;
  int frames = 0;
  QVideoFrame last;
  Screen() {
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [this](const QVideoFrame& frame) {
      ++frames;
      last = frame;
    });
  }
  QImage image() const { return QVideoFrame(last).toImage(); }
};

rtc::TrackPtr trackShowing(const VideoSourceChoice& choice) {
  auto track = std::make_shared<rtc::MediaStreamTrack>(QStringLiteral("video"), rtc::MediaStreamTrack::Origin::Local);
  track->setVideoSource(choice);
  return track;
}

// The colour bar that comes after the yellow one, going right along the upper part of the picture: cyan in the
// test pattern's own order, white when the picture is mirrored. The bars scroll and wrap, so the walk does too;
// a bar counts from a few pixels on, past the blend at its edge.
QString barRightOfYellow(const QImage& image) {
  const int y = image.height() / 4;
  const auto kind = [&](int x) {
    const QColor c = image.pixelColor(x % image.width(), y);
    const bool r = c.red() > 150, g = c.green() > 150, b = c.blue() > 150;
    if (r && g && c.blue() < 80) return QStringLiteral("yellow");
    if (g && b && c.red() < 80) return QStringLiteral("cyan");
    if (r && g && b) return QStringLiteral("white");
    return QString();
  };
  for (int x = 0; x < image.width(); ++x) {
    if (kind(x) != QLatin1String("yellow")) continue;
    QString run;
    int length = 0;
    for (int step = 1; step < image.width(); ++step) {
      const QString next = kind(x + step);
      length = next == run ? length + 1 : 1;
      run = next;
      if (length >= 4 && !run.isEmpty() && run != QLatin1String("yellow")) return run;
    }
  }
  return QString();
}

bool near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 && std::abs(a.blue() - b.blue()) <= 8;
}

// Frames delivered while `forMs` of real time pass, over the seconds that really passed.
double framesPerSecond(const Screen& screen, int forMs) {
  const int before = screen.frames;
  QElapsedTimer clock;
  clock.start();
  waitUntil([] { return false; }, forMs);
  return (screen.frames - before) * 1000.0 / clock.elapsed();
}

// The probe program on `x`, as another program on that display.
void startProbe(QProcess& probe, const XSession& x, const QStringList& args) {
  QProcessEnvironment env = x.environment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  probe.setProcessEnvironment(env);
  probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  probe.start(binaryPath(QStringLiteral("tests/rtc/display_source_probe")), args);
}

// The clients connected to the X server of `x` now: the server's ends of their sockets carry its address.
int xClients(const XSession& x) {
  QFile table(QStringLiteral("/proc/net/unix"));
  if (!table.open(QIODevice::ReadOnly)) return -1;
  const QByteArray address = "/tmp/.X11-unix/X" + x.display().mid(1).toLatin1();
  int clients = 0;
  for (const QByteArray& line : table.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    // Num RefCount Protocol Flags Type St Inode Path; state 03 is a connected socket.
    if (fields.size() == 8 && fields[5] == "03" && fields[7].endsWith(address)) ++clients;
  }
  return clients;
}

}  // namespace

TEST(VideoCapture, ACameraThatCannotBeOpenedEndsItsTrack) {
  struct Case {
    const char* name;
    QString device;
    QString error;
  };
  const Case cases[] = {
      {"no such device", QStringLiteral("/dev/video-absent"), QStringLiteral("No camera at /dev/video-absent")},
      {"a device that is no camera", QStringLiteral("/dev/null"), QStringLiteral("Cannot open the camera /dev/null")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoSourceChoice choice;
    choice.kind = VideoSourceChoice::Kind::Camera;
    choice.device = c.device;
    QString error;
    EXPECT_EQ(rtc::makeVideoSourceBin(choice, &error), nullptr);
    EXPECT_EQ(error, c.error);

    const auto track = trackShowing(choice);
    Screen screen;
    LocalVideoPreview preview;
    EXPECT_FALSE(preview.start(track, &screen.sink, true));
    EXPECT_TRUE(track->ended());
    EXPECT_EQ(preview.error(), c.error);
  }
}

TEST(VideoCapture, WithoutACameraTheVideoTrackShowsTheTestPattern) {
  const auto devices = MediaDevices::instance().enumerateDevices();
  if (std::any_of(devices.begin(), devices.end(), [](const auto& d) { return d.kind == QLatin1String("videoinput"); }))
    GTEST_SKIP() << "this machine has a camera";
  struct Case {
    const char* name;
    QVariant video;
    QSize size;
    int fps;
  };
  const Case cases[] = {
      {"plain", true, QSize(1280, 720), 30},
      {"limits as numbers and ranges",
       QVariantMap{{"width", 640}, {"height", QVariantMap{{"max", 360}}}, {"frameRate", QVariantMap{{"ideal", 10.0}}}},
       QSize(640, 360), 10},
      {"a camera that is not there", QVariantMap{{"deviceId", "/dev/video7"}}, QSize(1280, 720), 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rtc::StreamPtr stream = runTask(MediaDevices::instance().getUserMedia({{"video", c.video}}));
    ASSERT_EQ(stream->videoTracks().size(), 1);
    EXPECT_TRUE(stream->audioTracks().isEmpty());
    const VideoSourceChoice& source = stream->videoTracks().first()->videoSource();
    EXPECT_EQ(source.kind, VideoSourceChoice::Kind::TestPattern);
    EXPECT_EQ(QSize(source.maxWidth, source.maxHeight), c.size);
    EXPECT_EQ(source.maxFps, c.fps);
  }
  for (const QVariant& bad : {QVariant(QVariantMap{{"width", "wide"}}), QVariant(QVariantMap{{"frameRate", -5}})}) {
    EXPECT_THROW(runTask(MediaDevices::instance().getUserMedia({{"video", bad}})), rtc::RtcError);
  }
}

TEST(VideoCapture, TestPatternPreviewMovesAndIsMirroredWhenAsked) {
  VideoSourceChoice choice;
  choice.maxWidth = 320;
  choice.maxHeight = 240;
  const auto track = trackShowing(choice);
  for (const bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored ? "mirrored" : "as captured");
    Screen screen;
    LocalVideoPreview preview;
    ASSERT_TRUE(preview.start(track, &screen.sink, mirrored));
    ASSERT_TRUE(waitUntil([&] { return screen.frames > 0; }));
    const QImage first = screen.image();
    ASSERT_EQ(first.size(), QSize(320, 240));
    EXPECT_TRUE(waitUntil([&] { return screen.image() != first; })) << "the picture moves";
    EXPECT_EQ(barRightOfYellow(screen.image()), mirrored ? QStringLiteral("white") : QStringLiteral("cyan"));
  }
  EXPECT_FALSE(track->ended());
}

TEST(ScreenShare, TheWholeScreenIsScaledDownAndSentAtMostFifteenTimesASecond) {
  XSession x(QSize(2560, 1440));
  ASSERT_TRUE(x.ok());
  qputenv("DISPLAY", x.display().toUtf8());
  const rtc::StreamPtr stream = runTask(MediaDevices::instance().getDisplayMedia({{"screen", QString()}}));
  ASSERT_EQ(stream->videoTracks().size(), 1);
  const auto track = stream->videoTracks().first();
  EXPECT_EQ(track->videoSource().kind, VideoSourceChoice::Kind::Screen);

  Screen screen;
  LocalVideoPreview preview;
  ASSERT_TRUE(preview.start(track, &screen.sink, false));
  ASSERT_TRUE(waitUntil([&] { return screen.frames > 0; }));
  EXPECT_EQ(screen.last.size(), QSize(1920, 1080)) << "scaled to fit, its shape kept";
  const double fps = framesPerSecond(screen, 3000);
  EXPECT_GT(fps, 0.0);
  EXPECT_LE(fps, 15 * 1.2) << "no more than the limit, give or take the edges of the count";
  track->stop();
  EXPECT_FALSE(preview.running()) << "the preview stops with its track";
}

// The send branch and the own tile of one share read the screen through one X connection: two X captures in
// one process hang it when a third display opens while one of them holds its grab.
TEST(ScreenShare, TheSendingAndThePreviewOfOneShareCaptureTheScreenOnce) {
  XSession x(QSize(1280, 720));
  ASSERT_TRUE(x.ok());
  qputenv("DISPLAY", x.display().toUtf8());
  const rtc::StreamPtr stream = runTask(MediaDevices::instance().getDisplayMedia({{"screen", QString()}}));
  const auto track = stream->videoTracks().first();
  // The server lets go of a client that left (the tools that started the session, the share's check that
  // the screen opens) when it gets to it.
  ASSERT_TRUE(waitUntil([&] { return xClients(x) == 1; })) << "the window manager alone: " << xClients(x);

  std::atomic<int> sent{0};
  QString error;
  auto sending = rtc::VideoCapturePipe::start(track->videoSource(), [&](GstSample*) { ++sent; }, [](const QString&) {}, &error);
  ASSERT_TRUE(sending) << error.toStdString();
  Screen screen;
  LocalVideoPreview preview;
  ASSERT_TRUE(preview.start(track, &screen.sink, false));
  ASSERT_TRUE(waitUntil([&] { return screen.frames > 0 && sent > 0; }));
  EXPECT_EQ(screen.last.size(), QSize(1280, 720));
  EXPECT_TRUE(waitUntil([&] { return xClients(x) == 2; })) << xClients(x) << " clients";

  // The tile goes, the sending goes on; then the capture ends with the last one taking it.
  preview.stop();
  const int at = sent;
  EXPECT_TRUE(waitUntil([&] { return sent > at + 3; }));
  EXPECT_FALSE(track->ended());
  sending.reset();
  EXPECT_TRUE(waitUntil([&] { return xClients(x) == 1; })) << xClients(x) << " clients";
}

TEST(ScreenShare, AWindowIsListedByItsTitleSharedAtItsSizeAndItsClosingEndsTheShare) {
  XSession x;
  ASSERT_TRUE(x.ok());
  qputenv("DISPLAY", x.display().toUtf8());
  QProcess window;
  startProbe(window, x, {QStringLiteral("window"), QStringLiteral("Quarterly figures"), QStringLiteral("640"),
                         QStringLiteral("360")});
  ASSERT_TRUE(waitUntil([&] { return window.canReadLine(); }));
  ASSERT_EQ(window.readLine().trimmed(), "shown");

  QProcess lister;
  startProbe(lister, x, {QStringLiteral("list")});
  ASSERT_TRUE(lister.waitForFinished(30000));
  const QStringList listed = QString::fromUtf8(lister.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  EXPECT_TRUE(listed.contains(QRegularExpression(QStringLiteral("^screen\t[^\t]+\t0,0,1280x1024$"))))
      << listed.join('\n').toStdString();
  EXPECT_FALSE(listed.contains(QRegularExpression(QStringLiteral("display source probe"))))
      << "the program's own windows are not offered";
  const int line = listed.indexOf(QRegularExpression(QStringLiteral("^window\t\\d+\tQuarterly figures\t640x360$")));
  ASSERT_GE(line, 0) << listed.join('\n').toStdString();
  const qulonglong id = listed[line].section('\t', 1, 1).toULongLong();

  const rtc::StreamPtr stream = runTask(MediaDevices::instance().getDisplayMedia({{"window", id}}));
  const auto track = stream->videoTracks().first();
  EXPECT_EQ(track->videoSource().kind, VideoSourceChoice::Kind::Window);
  EXPECT_EQ(track->videoSource().window, id);
  Screen screen;
  LocalVideoPreview preview;
  ASSERT_TRUE(preview.start(track, &screen.sink, false));
  ASSERT_TRUE(waitUntil([&] { return screen.frames > 0; }));
  EXPECT_EQ(screen.last.size(), QSize(640, 360));
  EXPECT_TRUE(waitUntil([&] { return near(screen.image().pixelColor(100, 100), QColor(0x20, 0x60, 0xc0)); }))
      << "the window's own picture";

  window.closeWriteChannel();
  ASSERT_TRUE(window.waitForFinished(10000));
  EXPECT_TRUE(waitUntil([&] { return track->ended(); })) << "a window that closes ends its share";
  EXPECT_FALSE(preview.running());
}

TEST(ScreenShare, SharesOfWhatIsNotThereFail) {
  XSession x;
  ASSERT_TRUE(x.ok());
  qputenv("DISPLAY", x.display().toUtf8());
  struct Case {
    const char* name;
    QVariantMap constraints;
    QString error;
  };
  const Case cases[] = {
      {"a window that does not exist", {{"window", "0x7ffffff"}}, QStringLiteral("NotFoundError")},
      {"a screen that does not exist", {{"screen", "HDMI-9"}}, QStringLiteral("NotFoundError")},
      {"a window id that is no number", {{"window", "notes"}}, QStringLiteral("TypeError")},
      {"nothing named", {}, QStringLiteral("TypeError")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      runTask(MediaDevices::instance().getDisplayMedia(c.constraints));
      ADD_FAILURE() << "the share started";
    } catch (const rtc::RtcError& e) {
      EXPECT_EQ(e.name(), c.error);
    }
  }
}

// Connections to Qt Multimedia's signals by signature: a frame set on a real sink reaches the slot with its
// picture, a connection ends with its context or its sender, and a signature the class lacks connects nothing.
#include "services/media/media_signal.h"

#include <gtest/gtest.h>

#include <QVideoFrameFormat>
#include <QVideoSink>

#include <memory>

namespace tolvane {
namespace {

// A frame of that size, its pixels never written.
QVideoFrame mediaSignalFrame(QSize size) {
  return QVideoFrame(QVideoFrameFormat(size, QVideoFrameFormat::Format_BGRA8888));
}

TEST(MediaSignal, FramesAndSignalsOfASinkReachTheSlotUntilTheContextGoes) {
  QVideoSink sink;
  auto context = std::make_unique<QObject>();
  QList<QSize> frames;
  int sizeChanges = 0;
  EXPECT_TRUE(connectVideoFrames(&sink, context.get(), [&](const QVideoFrame& frame) { frames << frame.size(); }));
  EXPECT_TRUE(connectMediaSignal(&sink, "videoSizeChanged()", context.get(), [&] { ++sizeChanges; }));

  sink.setVideoFrame(mediaSignalFrame(QSize(64, 48)));
  sink.setVideoFrame(mediaSignalFrame(QSize(32, 24)));
  EXPECT_EQ(frames, (QList<QSize>{QSize(64, 48), QSize(32, 24)}));
  EXPECT_EQ(sizeChanges, 2);

  context.reset();
  sink.setVideoFrame(mediaSignalFrame(QSize(16, 12)));
  EXPECT_EQ(frames.size(), 2);
  EXPECT_EQ(sizeChanges, 2);
}

TEST(MediaSignal, TheRelayGoesWithTheSender) {
  QObject context;
  auto sink = std::make_unique<QVideoSink>();
  int calls = 0;
  ASSERT_TRUE(connectMediaSignal(sink.get(), "videoSizeChanged()", &context, [&] { ++calls; }));
  EXPECT_EQ(context.children().size(), 1);
  sink.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(context.children().isEmpty());
  EXPECT_EQ(calls, 0);
}

TEST(MediaSignal, ASignatureTheClassLacksConnectsNothing) {
  QVideoSink sink;
  QObject context;
  for (const char* signature : {"videoFrameChanged()", "videoSizeChanged(int)", "noSuchSignal()"}) {
    SCOPED_TRACE(signature);
    EXPECT_FALSE(connectMediaSignal(&sink, signature, &context, [] {}));
  }
  EXPECT_TRUE(context.children().isEmpty());
}

}  // namespace
}  // namespace tolvane

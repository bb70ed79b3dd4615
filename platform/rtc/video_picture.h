#pragma once

// Video pictures between GStreamer and the interface: a decoded or captured picture (I420, or BGRx that a
// pipeline already scaled and converted for its view) copied into a QVideoFrame, and a frame turned into an
// image to paint. Qt 6.4's QVideoFrame::toImage() converts through
// an offscreen OpenGL surface (on a machine without a GPU, Mesa's software rasteriser and a read-back on the
// UI thread for every picture); frameImage() does the same conversion in one pass on the CPU.

#include <QImage>
#include <QVideoFrame>

typedef struct _GstSample GstSample;

namespace tolvane::rtc {

// An I420 sample copied into a YUV420P frame that Qt owns, a BGRx one into a BGRX8888 frame, carrying the
// sample's colour space and range; an invalid frame for any other sample.
QVideoFrame toVideoFrame(GstSample* sample);

// The picture of `frame` in RGB32; a null image for an invalid frame or one that cannot be read. A BGRX8888
// frame is not copied: the image reads the frame's memory.
QImage frameImage(const QVideoFrame& frame);

}  // namespace tolvane::rtc

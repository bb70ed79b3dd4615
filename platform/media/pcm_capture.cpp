#include "platform/media/pcm_capture.h"

#include <gst/gst.h>

#include <stdexcept>

#include "platform/rtc/audio_device_pipe.h"
#include "platform/rtc/gst_support.h"

namespace tolvane::media {

PcmCapture::PcmCapture(const QString& device, QObject* parent) : QObject(parent) {
  pipe_ = rtc::AudioDevicePipe::capture(device, [this](GstBuffer* buffer) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
    QByteArray bytes(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
    gst_buffer_unmap(buffer, &map);
    rtc::postToQt(this, [this, bytes] {
      if (!bytes.isEmpty()) Q_EMIT chunk(bytes);
    });
  });
  if (!pipe_->running()) {
    pipe_.reset();
    throw std::runtime_error("microphone could not start");
  }
}

PcmCapture::~PcmCapture() { pipe_.reset(); }

void PcmCapture::stop() {
  if (!pipe_) return;
  // Tearing the pipeline down joins its streaming thread, so every block it captured is already posted and
  // reaches the Qt thread before this notice.
  pipe_.reset();
  rtc::postToQt(this, [this] { Q_EMIT finished(); });
}

}  // namespace tolvane::media

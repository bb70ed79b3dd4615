/*
 * Passes captured microphone blocks on as signals and keeps the loudest sample seen on the way. A
 * separate repeating timer takes that peak, resets it and reports it in dBFS, so the level reports
 * and the blocks run at independent rates and share only the peak.
 */
#include "services/sip/mic_recorder.h"

#include <QtEndian>

#include <cmath>
#include <limits>

#include "platform/media/pcm_capture.h"
#include "platform/rtc/media_devices.h"

namespace tolvane {

double peakDbfs(int peak) {
  // The logarithm has no value at zero. Half of full scale, 16384, gives about -6 dBFS, and 32768
  // gives 0.
  if (peak <= 0) return -std::numeric_limits<double>::infinity();
  return 20.0 * std::log10(double(peak) / 32768.0);
}

PulseMicRecorder::PulseMicRecorder(QObject* parent) : MicRecorder(parent) {}

PulseMicRecorder::~PulseMicRecorder() = default;

// The desktop asks no permission of its own: the sound server decides when the stream opens.
QCoro::Task<bool> PulseMicRecorder::hasPermission() { co_return true; }

QCoro::Task<QList<RecorderDevice>> PulseMicRecorder::listInputDevices() {
  QList<RecorderDevice> out;
  for (const rtc::MediaDeviceInfo& d : rtc::MediaDevices::instance().enumerateDevices())
    if (d.kind == QLatin1String("audioinput")) out << RecorderDevice{d.deviceId, d.label};
  co_return out;
}

QCoro::Task<> PulseMicRecorder::startStream(RecordSettings settings) {
  // The previous capture is destroyed before the next is built, so two never exist together, and
  // the peak is cleared so that its loudness does not enter the new stream's first level.
  capture_.reset();
  peak_ = 0;
  capture_ = std::make_unique<media::PcmCapture>(settings.device ? settings.device->id : QString());
  connect(capture_.get(), &media::PcmCapture::chunk, this, [this](const QByteArray& bytes) {
    const auto* samples = reinterpret_cast<const uchar*>(bytes.constData());
    // Two bytes make one sample; an odd last byte is left out of the peak but still sent on.
    // Widening to int before taking the absolute value lets -32768 become 32768.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
      peak_ = std::max(peak_, std::abs(int(qFromLittleEndian<qint16>(samples + i))));
    Q_EMIT chunk(bytes);
  });
  connect(capture_.get(), &media::PcmCapture::finished, this, &MicRecorder::streamDone);
  co_return;
}

bool PulseMicRecorder::isRecording() const { return capture_ && capture_->running(); }

QCoro::Task<> PulseMicRecorder::stop() {
  stopAmplitude();
  if (capture_) capture_->stop();
  co_return;
}

void PulseMicRecorder::startAmplitude(qint64 intervalMs) {
  sampler_.start(
      intervalMs,
      [this] {
        // Taking and clearing the peak in one step makes each report cover only its own interval;
        // one without sound reports minus infinity.
        const int peak = std::exchange(peak_, 0);
        Q_EMIT amplitude(peakDbfs(peak));
      },
      true);
}

void PulseMicRecorder::stopAmplitude() { sampler_.stop(); }

}  // namespace tolvane

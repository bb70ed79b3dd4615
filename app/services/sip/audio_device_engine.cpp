/*
 * Passes device listing, selection and capture to the shared rtc::MediaDevices object and relays
 * its change signal to whoever listens to this engine. Exceptions are not caught here, so callers
 * handle them.
 */
#include "services/sip/audio_device_engine.h"

namespace tolvane {

RtcAudioDeviceEngine::RtcAudioDeviceEngine(QObject* parent) : AudioDeviceEngine(parent) {
  connect(&rtc::MediaDevices::instance(), &rtc::MediaDevices::deviceChange, this, &AudioDeviceEngine::deviceChange);
}

QList<AudioDevice> RtcAudioDeviceEngine::enumerateDevices() { return rtc::MediaDevices::instance().enumerateDevices(); }

QCoro::Task<> RtcAudioDeviceEngine::openAndCloseCapture(QVariantMap constraints) {
  const rtc::StreamPtr stream = co_await rtc::MediaDevices::instance().getUserMedia(constraints);
  // A null stream has no tracks to stop; otherwise stopping each one ends the capture.
  if (stream)
    for (const rtc::TrackPtr& track : stream->tracks()) track->stop();
}

void RtcAudioDeviceEngine::selectAudioInput(const QString& deviceId) {
  rtc::MediaDevices::instance().selectAudioInput(deviceId);
}

void RtcAudioDeviceEngine::selectAudioOutput(const QString& deviceId) {
  rtc::MediaDevices::instance().selectAudioOutput(deviceId);
}

}  // namespace tolvane

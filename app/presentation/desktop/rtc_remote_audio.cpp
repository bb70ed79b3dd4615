#include "presentation/desktop/rtc_remote_audio.h"

#include "core/utils/app_logger.h"
#include "platform/rtc/media_devices.h"
#include "services/sip/sip_service.h"

namespace tolvane {

RtcRemoteAudioRenderer::RtcRemoteAudioRenderer() = default;
RtcRemoteAudioRenderer::~RtcRemoteAudioRenderer() = default;

QCoro::Task<> RtcRemoteAudioRenderer::initialize() {
  renderer_ = std::make_unique<rtc::RemoteAudioRenderer>();
  co_return;
}

std::optional<QString> RtcRemoteAudioRenderer::sourceStreamId() const {
  if (!renderer_ || !renderer_->srcObject()) return std::nullopt;
  return renderer_->srcObject()->id();
}

QCoro::Task<> RtcRemoteAudioRenderer::setSource(rtc::StreamPtr stream) {
  if (renderer_) renderer_->setSrcObject(stream);
  co_return;
}

QCoro::Task<bool> RtcRemoteAudioRenderer::setAudioOutput(QString deviceId) {
  co_return renderer_ && renderer_->setAudioOutput(deviceId);
}

EngineRemoteAudio::EngineRemoteAudio(SipService& sip, QObject* parent)
    : QObject(parent), sip_(sip), selected_(rtc::MediaDevices::instance().selectedAudioOutput()) {}

const Observable<rtc::StreamPtr>& EngineRemoteAudio::remoteStream() const { return sip_.remoteStream; }

const Observable<CallStatus>& EngineRemoteAudio::callStatus() const { return sip_.callStatus; }

QString EngineRemoteAudio::effectiveOutputId() const {
  QStringList outputs;
  QString systemDefault;
  for (const rtc::MediaDeviceInfo& device : rtc::MediaDevices::instance().enumerateDevices()) {
    if (device.kind != QLatin1String("audiooutput")) continue;
    outputs << device.deviceId;
    if (device.isDefault && systemDefault.isEmpty()) systemDefault = device.deviceId;
  }
  if (outputs.contains(selected_.value())) return selected_.value();
  // Without a choice the call plays where the desktop plays everything else; the listing's order is the
  // sound server's (the newest device first), not the user's.
  return systemDefault.isEmpty() ? outputs.value(0) : systemDefault;
}

QCoro::Task<> EngineRemoteAudio::applyPreferredOutput() {
  const QString id = selected_.value();
  try {
    rtc::MediaDevices::instance().selectAudioOutput(id);
  } catch (const std::exception& e) {
    logWarning(QStringLiteral("[RemoteAudioSink] saved speaker %1 not applied").arg(id), {.error = QString::fromUtf8(e.what())});
  }
  co_return;
}

QCoro::Task<> EngineRemoteAudio::applyRemoteAudioGain(rtc::StreamPtr) {
  logInfo("[RemoteAudioSink] no remote gain setting in the engine yet; playing at unit gain");
  co_return;
}

}  // namespace tolvane

/*
 * Plays a call's remote stream through one audio and one video renderer, and passes the engine's
 * stream, status and speaker on to the sink. `initialize` comes first: it builds both renderers
 * and the view, and `setSource` then hands the same stream to the two of them. The engine side
 * keeps no copy of its own: it returns the services' own observables.
 */
#include "presentation/desktop/rtc_remote_audio.h"

#include "platform/rtc/media_devices.h"
#include "platform/rtc/video_renderer.h"
#include "presentation/desktop/remote_video_view.h"
#include "services/sip/audio_device_service.h"
#include "services/sip/remote_audio_gain.h"
#include "services/sip/sip_service.h"

namespace tolvane {

RtcRemoteAudioRenderer::RtcRemoteAudioRenderer() = default;
// The track is detached while the view, which owns the sink, is still there. The guarded pointer
// is null if the widget showing the view has already destroyed it, and deleting null does nothing.
RtcRemoteAudioRenderer::~RtcRemoteAudioRenderer() {
  if (video_) video_->setTrack(nullptr);
  delete view_.data();
}

// Before this has run, `view` is null, `setSource` changes nothing and `setAudioOutput` answers
// false. The view starts without a parent, so it stays this object's to delete until a widget
// takes it over.
QCoro::Task<> RtcRemoteAudioRenderer::initialize() {
  renderer_ = std::make_unique<rtc::RemoteAudioRenderer>();
  view_ = new RemoteVideoView;
  video_ = std::make_unique<rtc::RemoteVideoRenderer>();
  co_return;
}

QWidget* RtcRemoteAudioRenderer::view() { return view_.data(); }

std::optional<QString> RtcRemoteAudioRenderer::sourceStreamId() const {
  if (!renderer_ || !renderer_->srcObject()) return std::nullopt;
  return renderer_->srcObject()->id();
}

QCoro::Task<> RtcRemoteAudioRenderer::setSource(rtc::StreamPtr stream) {
  if (renderer_) renderer_->setSrcObject(stream);
  if (video_) {
    // A null stream and one with audio alone both give an empty list, which detaches the previous
    // track below; of several video tracks, the first is shown.
    const QList<rtc::TrackPtr> pictures = stream ? stream->videoTracks() : QList<rtc::TrackPtr>{};
    // The view's sink is made only for a stream with pictures.
    if (!pictures.isEmpty() && view_) video_->setVideoSink(view_->videoSink());
    video_->setTrack(pictures.isEmpty() ? nullptr : pictures.first());
  }
  co_return;
}

QCoro::Task<bool> RtcRemoteAudioRenderer::setAudioOutput(QString deviceId) {
  co_return renderer_ && renderer_->setAudioOutput(deviceId);
}

EngineRemoteAudio::EngineRemoteAudio(SipService& sip, AudioDeviceService& devices, QObject* parent)
    : QObject(parent), sip_(sip), devices_(devices) {}

const Observable<rtc::StreamPtr>& EngineRemoteAudio::remoteStream() const { return sip_.remoteStream; }

const Observable<CallStatus>& EngineRemoteAudio::callStatus() const { return sip_.callStatus; }

const Observable<QString>& EngineRemoteAudio::selectedOutputId() const { return devices_.selectedOutputId; }

// Without a choice this is the desktop's default output, where everything else plays.
QString EngineRemoteAudio::effectiveOutputId() const { return devices_.effectiveOutputId(); }

QCoro::Task<> EngineRemoteAudio::applyPreferredOutput() { co_await devices_.applyPreferredOutput(); }

QCoro::Task<> EngineRemoteAudio::applyRemoteAudioGain(rtc::StreamPtr stream) {
  // The qualified name picks the free function; without it the call would find this member again
  // and recurse.
  tolvane::applyRemoteAudioGain(stream);
  co_return;
}

}  // namespace tolvane

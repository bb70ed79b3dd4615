#pragma once

// What the remote-audio sink needs: the call's remote stream, the call status and the chosen speaker from
// the telephony engine, and a renderer that plays a stream on an output device.

#include "core/observable.h"
#include "platform/rtc/media_stream.h"
#include "services/sip/call_enums.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

namespace tolvane {

class RemoteAudioSource {
 public:
  virtual ~RemoteAudioSource() = default;
  virtual const Observable<rtc::StreamPtr>& remoteStream() const = 0;
  // The status of the current call.
  virtual const Observable<CallStatus>& callStatus() const = 0;
  // The saved speaker ("" for the default); changes when the user picks another one.
  virtual const Observable<QString>& selectedOutputId() const = 0;
  // The saved speaker while it is still present, else the first candidate, else "".
  virtual QString effectiveOutputId() const = 0;
  virtual QCoro::Task<> applyPreferredOutput() = 0;
  virtual QCoro::Task<> applyRemoteAudioGain(rtc::StreamPtr stream) = 0;
};

// Failures of initialize and setSource are thrown.
class RemoteAudioRendererPort {
 public:
  virtual ~RemoteAudioRendererPort() = default;
  virtual QCoro::Task<> initialize() = 0;
  // The renderer's video view once initialised (the stream's video, when it has any); none without one.
  virtual QWidget* view() = 0;
  virtual std::optional<QString> sourceStreamId() const = 0;
  // A null stream clears the source.
  virtual QCoro::Task<> setSource(rtc::StreamPtr stream) = 0;
  // False when the renderer refuses the device.
  virtual QCoro::Task<bool> setAudioOutput(QString deviceId) = 0;
};

}  // namespace tolvane

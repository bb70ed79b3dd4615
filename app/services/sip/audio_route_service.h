#pragma once

// The audio route of a call: the speaker flag the call controls show, and the chosen microphone and speaker
// applied to the media engine before a call is dialled, answered or pulled. On the desktop the audio always
// plays on the chosen speaker, so the speaker switch changes nothing.

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>

#include "core/observable.h"

namespace tolvane {

class AudioRouteService : public QObject {
  Q_OBJECT
 public:
  // Applies the chosen microphone and speaker (the audio device service's `applyPreferredDevices`).
  using ApplyDevices = std::function<QCoro::Task<>()>;

  AudioRouteService();
  explicit AudioRouteService(ApplyDevices applyDevices);
  static AudioRouteService& instance();

  Observable<bool> isSpeakerOn{false};

  QCoro::Task<> prepareForCall();
  // Only applies the chosen devices (a microphone captured anew during a call).
  QCoro::Task<> applyChosenDevices();
  void setDefaultAudioRoute() { isSpeakerOn.set(true); }
  void reset() { isSpeakerOn.set(false); }
  QCoro::Task<> toggleSpeaker() { co_return; }

 private:
  ApplyDevices applyDevices_;
};

}  // namespace tolvane

/*
 * Sets the volume per track on the tracks the stream holds at the call; a track added later needs
 * another call.
 */
#include "services/sip/remote_audio_gain.h"

namespace tolvane {

void applyRemoteAudioGain(const rtc::StreamPtr& stream) {
  if (!stream) return;
  for (const rtc::TrackPtr& track : stream->audioTracks()) track->setVolume(kRemoteAudioGain);
}

}  // namespace tolvane

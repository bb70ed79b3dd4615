#pragma once

// The far end's audio plays louder than it arrives: calls through the PBX come in quiet.

#include "platform/rtc/media_stream.h"

namespace tolvane {

inline constexpr double kRemoteAudioGain = 2.0;

// Sets every audio track of the stream to play at kRemoteAudioGain; a null stream is left alone.
void applyRemoteAudioGain(const rtc::StreamPtr& stream);

}  // namespace tolvane

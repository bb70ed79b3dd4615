#pragma once

// The player of tests and benchmarks that play nothing: every request is taken and nothing is reported.

#include "platform/media/audio_player.h"

namespace tolvane::media {

class SilentAudioPlayer final : public AudioPlayer {
 public:
  using AudioPlayer::AudioPlayer;
  void play(const QUrl&) override {}
  void pause() override {}
  void resume() override {}
  void stop() override {}
  void seek(std::chrono::milliseconds) override {}
};

}  // namespace tolvane::media

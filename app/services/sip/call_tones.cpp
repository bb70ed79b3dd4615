#include "services/sip/call_tones.h"

#include "core/utils/app_logger.h"
#include "platform/media/clip_player.h"
#include "platform/media/pcm_wave.h"
#include "platform/rtc/media_devices.h"

namespace tolvane {

struct ClipCallTonePlayer::Voice {
  QString asset;
  bool loops = false;
  media::ClipPlayer player;
  std::optional<media::PcmClip> clip;
  bool playing = false;
};

ClipCallTonePlayer::ClipCallTonePlayer() {
  const auto make = [](const char* asset, bool loops) {
    auto voice = std::make_unique<Voice>();
    voice->asset = QStringLiteral(":/assets/audios/") + QLatin1String(asset);
    voice->loops = loops;
    return voice;
  };
  voices_ = {make("incoming.wav", true), make("outoging.wav", true), make("call_waiting_beep.wav", false)};
  for (const auto& voice : voices_) {
    Voice* v = voice.get();
    QObject::connect(&v->player, &media::ClipPlayer::finished, &v->player, [this, v] {
      if (v->playing && v->loops) {
        play(*v);
      } else {
        v->playing = false;
      }
    });
  }
}

ClipCallTonePlayer::~ClipCallTonePlayer() = default;

bool ClipCallTonePlayer::play(Voice& voice) {
  if (!voice.clip) voice.clip = media::loadPcmWave(voice.asset);
  if (!voice.clip) {
    logError(QStringLiteral("[CallManager] Tone asset unreadable: ") + voice.asset, {.showStack = false});
    voice.playing = false;
    return false;
  }
  // The speaker chosen for calls; empty is the system's default output.
  voice.playing = voice.player.start(*voice.clip, rtc::MediaDevices::instance().selectedAudioOutput());
  return voice.playing;
}

bool ClipCallTonePlayer::start(CallTone tone) {
  Voice& voice = *voices_[static_cast<size_t>(tone)];
  voice.player.stop();
  return play(voice);
}

void ClipCallTonePlayer::stop(CallTone tone) {
  Voice& voice = *voices_[static_cast<size_t>(tone)];
  voice.playing = false;
  voice.player.stop();
}

}  // namespace tolvane

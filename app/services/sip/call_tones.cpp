#include "services/sip/call_tones.h"

#include "core/utils/app_logger.h"
#include "platform/media/clip_player.h"
#include "platform/media/pcm_wave.h"
#include "platform/rtc/media_devices.h"

#include <QElapsedTimer>

namespace tolvane {

struct ClipCallTonePlayer::Voice {
  QString asset;
  bool loops = false;
  media::ClipPlayer player;
  std::optional<media::PcmClip> clip;
  bool playing = false;
  // How long the sound server has really been playing the clip: real time, not the program clock.
  QElapsedTimer started;

  // An output that refuses the clip ends it at once; looping it then would only spin.
  bool endedEarly() const {
    const qint64 bytesPerSecond = qint64(clip->blockAlign()) * clip->sampleRate;
    return bytesPerSecond <= 0 || started.elapsed() < clip->samples.size() * 1000 / bytesPerSecond / 2;
  }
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
      if (v->playing && v->loops && !v->endedEarly()) {
        play(*v);
        return;
      }
      if (v->playing && v->loops)
        logError(QStringLiteral("[CallManager] Tone output refused: ") + v->asset, {.showStack = false});
      v->playing = false;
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
  voice.started.start();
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

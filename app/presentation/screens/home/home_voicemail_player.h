#pragma once

// The home tab's voicemail player: one voicemail at a time, from a trusted media address only, with its
// position and length. A voicemail played to its end is marked read; one that could not be heard keeps its
// unread mark.

#include "core/observable.h"
#include "models/voicemail_model.h"
#include "platform/media/audio_player.h"
#include "presentation/screens/home/home_tabs.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace tolvane {

class HomeController;

class HomeVoicemailPlayer : public QObject {
  Q_OBJECT
 public:
  HomeVoicemailPlayer(std::unique_ptr<media::AudioPlayer> player, HomeController& home);
  ~HomeVoicemailPlayer() override;

  Observable<std::optional<qint64>> playingVoicemailId;
  Observable<bool> isVoicemailPlaying{false};
  Observable<bool> isVoicemailPreparing{false};
  Observable<std::chrono::milliseconds> voicemailDuration{std::chrono::milliseconds(0)};
  Observable<std::chrono::milliseconds> voicemailPosition{std::chrono::milliseconds(0)};

  // Plays it, or pauses and resumes the one playing.
  void playVoicemail(const VoicemailModel& voicemail);
  void stopAudio();
  void seekAudio(std::chrono::milliseconds position);
  static QString formatDuration(std::chrono::milliseconds duration) { return formatPlaybackDuration(duration); }

 private:
  void onPlayerState(media::PlayerState state);
  void onPlaybackFailure();

  std::unique_ptr<media::AudioPlayer> player_;
  HomeController& home_;
};

}  // namespace tolvane

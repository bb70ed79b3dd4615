#pragma once

// The player of the contact page's voicemails: one voicemail at a time, its position and length, and the
// read mark once it has played to its end (or could not play at all).

#include "core/observable.h"
#include "models/voicemail_model.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace tolvane {

class ContactVoicemails;

namespace media {
class AudioPlayer;
}

class ContactVoicemailPlayer : public QObject {
  Q_OBJECT
 public:
  ContactVoicemailPlayer(std::unique_ptr<media::AudioPlayer> player, ContactVoicemails& voicemails,
                         QObject* parent = nullptr);
  ~ContactVoicemailPlayer() override;

  Observable<std::optional<qint64>> playingVoicemailId;
  Observable<bool> isVoicemailPlaying{false};
  Observable<bool> isVoicemailLoading{false};
  Observable<std::chrono::milliseconds> voicemailDuration{std::chrono::milliseconds(0)};
  Observable<std::chrono::milliseconds> voicemailPosition{std::chrono::milliseconds(0)};

  // Follows the player's state from now on.
  void start();
  // Plays it, or pauses and resumes the one playing.
  QCoro::Task<> playVoicemail(VoicemailModel voicemail);
  void seekAudio(std::chrono::milliseconds position);
  void stopAudio();

 private:
  void onPlayerFailed();

  std::unique_ptr<media::AudioPlayer> player_;
  ContactVoicemails& voicemails_;
};

}  // namespace tolvane

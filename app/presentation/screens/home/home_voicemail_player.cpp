/*
 * Drives one audio player for the home tab's voicemails and mirrors its signals into observables.
 * playVoicemail() sets the id and the preparing flag before it calls the player; the player's
 * state signal then clears preparing, and completion clears the id and tells HomeController which
 * voicemail was heard. Errors thrown at the start and failures reported later end in the same
 * reset.
 */
#include "presentation/screens/home/home_voicemail_player.h"

#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "presentation/screens/home/home_controller.h"
#include "presentation/widgets/toast.h"
#include "services/media_url_policy.h"

#include <QUrl>

#include <stdexcept>

namespace tolvane {
namespace {

void homePlayFailedToast() { Toast::error(translate(QStringLiteral("Failed to play audio"))); }

}  // namespace

HomeVoicemailPlayer::HomeVoicemailPlayer(std::unique_ptr<media::AudioPlayer> player, HomeController& home)
    : player_(std::move(player)), home_(home) {
  connect(player_.get(), &media::AudioPlayer::stateChanged, this, &HomeVoicemailPlayer::onPlayerState);
  connect(player_.get(), &media::AudioPlayer::durationChanged, this,
          [this](std::chrono::milliseconds d) { voicemailDuration.set(d); });
  connect(player_.get(), &media::AudioPlayer::positionChanged, this,
          [this](std::chrono::milliseconds p) { voicemailPosition.set(p); });
  connect(player_.get(), &media::AudioPlayer::failed, this, [this](const QString&) { onPlaybackFailure(); });
}

// Cut here because QObject drops connections only in its base destructor, after player_ is gone; a
// state change emitted while the player is torn down would otherwise still run the handlers above.
HomeVoicemailPlayer::~HomeVoicemailPlayer() { player_->disconnect(this); }

void HomeVoicemailPlayer::onPlayerState(media::PlayerState state) {
  isVoicemailPlaying.set(state == media::PlayerState::playing);
  if (state == media::PlayerState::playing) isVoicemailPreparing.set(false);
  if (state != media::PlayerState::completed) return;
  // Copied before the reset below, which empties the id that markVoicemailReadById() needs.
  const auto finished = playingVoicemailId();
  playingVoicemailId.set(std::nullopt);
  voicemailPosition.set(std::chrono::milliseconds(0));
  if (finished) home_.markVoicemailReadById(*finished);
}

// A voicemail that could not be heard keeps its unread mark: only a completed playback counts as heard.
void HomeVoicemailPlayer::onPlaybackFailure() {
  // A start can fail by exception and by signal; the first report clears both values, so a second
  // one shows no second toast.
  if (!playingVoicemailId() && !isVoicemailPreparing()) return;
  playingVoicemailId.set(std::nullopt);
  isVoicemailPlaying.set(false);
  isVoicemailPreparing.set(false);
  voicemailPosition.set(std::chrono::milliseconds(0));
  homePlayFailedToast();
}

void HomeVoicemailPlayer::playVoicemail(const VoicemailModel& voicemail) {
  // Only the first media entry is played; with none, or a blank address, the current playback is
  // left as it is.
  const QString url = voicemail.media.isEmpty() ? QString() : voicemail.media.first().playUrl().trimmed();
  if (url.isEmpty()) {
    homePlayFailedToast();
    return;
  }
  // The same voicemail again: pause if playing, resume if paused, and nothing while it is still
  // preparing.
  if (playingVoicemailId() == voicemail.id) {
    if (isVoicemailPlaying()) player_->pause();
    else if (!isVoicemailPreparing()) player_->resume();
    return;
  }
  if (playingVoicemailId()) player_->stop();
  isVoicemailPreparing.set(true);
  playingVoicemailId.set(voicemail.id);
  voicemailPosition.set(std::chrono::milliseconds(0));
  voicemailDuration.set(std::chrono::milliseconds(0));
  // Preparing lasts until the player reports that it plays, or the failure below.
  const QUrl address(url);
  try {
    if (!isTrustedMediaUrl(address)) throw std::runtime_error("the address is not on a trusted media origin");
    player_->play(address);
  } catch (const std::exception& e) {
    logError(QStringLiteral("[Home] Failed to play voicemail audio"), {.error = QString::fromUtf8(e.what()), .showStack = false});
    onPlaybackFailure();
  }
}

void HomeVoicemailPlayer::stopAudio() {
  player_->stop();
  playingVoicemailId.set(std::nullopt);
  isVoicemailPreparing.set(false);
  voicemailPosition.set(std::chrono::milliseconds(0));
}

void HomeVoicemailPlayer::seekAudio(std::chrono::milliseconds position) { player_->seek(position); }

}  // namespace tolvane

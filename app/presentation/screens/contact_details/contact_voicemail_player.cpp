/*
 * Drives one audio player and mirrors its signals into observables. playVoicemail() picks the
 * voicemail, and from then on the player's signals move the position and the playing flag.
 * Playback ends by completion, failure or stopAudio(), and the first two hand the id to
 * ContactVoicemails for its read mark. start() has to run first, or no signal arrives.
 */
#include "presentation/screens/contact_details/contact_voicemail_player.h"

#include "core/exception/describe_exception.h"
#include "core/utils/app_logger.h"
#include "core/utils/toast_presenter.h"
#include "platform/media/audio_player.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/screens/contact_details/contact_voicemails.h"

#include <QUrl>

#include <exception>

namespace tolvane {

ContactVoicemailPlayer::ContactVoicemailPlayer(std::unique_ptr<media::AudioPlayer> player, ContactVoicemails& voicemails,
                                               QObject* parent)
    : QObject(parent), player_(std::move(player)), voicemails_(voicemails) {}

// Disconnected before stop(), so a state change raised by stopping can't run the handlers of an
// object being destroyed.
ContactVoicemailPlayer::~ContactVoicemailPlayer() {
  if (player_) {
    player_->disconnect(this);
    player_->stop();
  }
}

void ContactVoicemailPlayer::start() {
  connect(player_.get(), &media::AudioPlayer::durationChanged, this, [this](auto d) { voicemailDuration.set(d); });
  connect(player_.get(), &media::AudioPlayer::positionChanged, this, [this](auto p) { voicemailPosition.set(p); });
  connect(player_.get(), &media::AudioPlayer::stateChanged, this, [this](media::PlayerState state) {
    isVoicemailPlaying.set(state == media::PlayerState::playing);
    if (state != media::PlayerState::completed) return;
    // Copied before the id is cleared, as the read mark below still needs it.
    const auto finished = playingVoicemailId.value();
    playingVoicemailId.set(std::nullopt);
    voicemailPosition.set(std::chrono::milliseconds(0));
    if (finished) [[maybe_unused]] auto mark = voicemails_.markVoicemailReadById(*finished);
  });
  connect(player_.get(), &media::AudioPlayer::failed, this, [this](const QString&) { onPlayerFailed(); });
}

QCoro::Task<> ContactVoicemailPlayer::playVoicemail(VoicemailModel voicemail) {
  const QString url = voicemail.media.isEmpty() ? QString() : voicemail.media.first().playUrl();
  // With nothing to play, the voicemail still gets its read mark, and one already playing goes on.
  if (url.isEmpty()) {
    ToastPresenter::current().error(textOf("Failed to play audio"));
    co_await voicemails_.markVoicemailReadById(voicemail.id);
    co_return;
  }
  if (playingVoicemailId.value() == voicemail.id) {
    if (isVoicemailPlaying.value()) player_->pause();
    else player_->resume();
    co_return;
  }
  if (playingVoicemailId.value()) player_->stop();
  isVoicemailLoading.set(true);
  // Set before play(), because onPlayerFailed() ignores a failure when there is neither an id nor
  // a loading flag.
  playingVoicemailId.set(voicemail.id);
  voicemailPosition.set(std::chrono::milliseconds(0));
  voicemailDuration.set(std::chrono::milliseconds(0));
  try {
    player_->play(QUrl(url));
  } catch (const std::exception& e) {
    logError("[ContactDetails] Failed to play voicemail audio", {.error = describeException(e)});
    onPlayerFailed();
  }
  isVoicemailLoading.set(false);
}

void ContactVoicemailPlayer::seekAudio(std::chrono::milliseconds position) { player_->seek(position); }

void ContactVoicemailPlayer::stopAudio() {
  // Stopping by hand gives no read mark; the duration stays until the next voicemail resets it.
  player_->stop();
  playingVoicemailId.set(std::nullopt);
  isVoicemailLoading.set(false);
  voicemailPosition.set(std::chrono::milliseconds(0));
}

void ContactVoicemailPlayer::onPlayerFailed() {
  // One failure may arrive twice, as an exception from play() and as the failed signal. The first
  // call clears both values, so the second ends here without another toast.
  if (!playingVoicemailId.value() && !isVoicemailLoading.value()) return;
  const auto failed = playingVoicemailId.value();
  playingVoicemailId.set(std::nullopt);
  isVoicemailPlaying.set(false);
  isVoicemailLoading.set(false);
  voicemailPosition.set(std::chrono::milliseconds(0));
  ToastPresenter::current().error(textOf("Failed to play audio"));
  if (failed) [[maybe_unused]] auto mark = voicemails_.markVoicemailReadById(*failed);
}

}  // namespace tolvane

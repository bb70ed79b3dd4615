/*
 * Builds one media player with its audio output on the first request and reuses the pair for later
 * sounds.
 */
#include "services/messaging/chat_sound_player.h"

#include "core/utils/app_logger.h"
#include "services/media/media_signal.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

namespace tolvane {

MediaChatSoundPlayer::MediaChatSoundPlayer() = default;

MediaChatSoundPlayer::~MediaChatSoundPlayer() {
  // The player refers to its output: it goes first.
  player_.reset();
  output_.reset();
}

void MediaChatSoundPlayer::playChatSound() {
  if (!player_) {
    output_ = std::make_unique<QAudioOutput>();
    player_ = std::make_unique<QMediaPlayer>();
    player_->setAudioOutput(output_.get());
    player_->setSource(QUrl(QStringLiteral("qrc:/assets/audios/chat_message.wav")));
    QMediaPlayer* player = player_.get();
    // Playback errors arrive through this signal after play() has returned, so a caller's catch
    // block does not see them.
    connectMediaSignal(player, "errorOccurred(QMediaPlayer::Error,QString)", player, [player] {
      logError(QStringLiteral("[ChatNotificationService] Chat sound failed"),
               {.error = player->errorString(), .showStack = false});
    });
  }
  // Stopping returns to the start, so a second message replays the sound from its beginning.
  player_->stop();
  player_->play();
}

}  // namespace tolvane

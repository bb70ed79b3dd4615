#include "services/messaging/chat_sound_player.h"

#include "core/utils/app_logger.h"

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
    QObject::connect(player_.get(), &QMediaPlayer::errorOccurred, player_.get(),
                     [](QMediaPlayer::Error, const QString& text) {
                       logError(QStringLiteral("[ChatNotificationService] Chat sound failed"),
                                {.error = text, .showStack = false});
                     });
  }
  player_->stop();
  player_->play();
}

}  // namespace tolvane

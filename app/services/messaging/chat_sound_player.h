#pragma once

#include "services/messaging/chat_notification_ports.h"

#include <memory>

class QAudioOutput;
class QMediaPlayer;

namespace tolvane {

// Plays the asset "audios/chat_message.wav" on the default speaker. The player is made on first use.
class MediaChatSoundPlayer final : public ChatSoundPlayer {
 public:
  MediaChatSoundPlayer();
  ~MediaChatSoundPlayer() override;
  void playChatSound() override;

 private:
  std::unique_ptr<QAudioOutput> output_;
  std::unique_ptr<QMediaPlayer> player_;
};

}  // namespace tolvane

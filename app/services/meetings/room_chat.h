#pragma once

// The room's chat as the screens meet it: the topics chat travels on, and the message an older chat packet
// carries, read from a user packet's payload and topic as the room hands them over (data_streams.h reads the
// packets themselves).

#include <QByteArray>
#include <QString>

#include <optional>

namespace tolvane {

inline constexpr auto kChatTopic = "lk.chat";
inline constexpr auto kLegacyChatTopic = "lk-chat-topic";

// Nothing when the packet is not chat, is blank, or asks to be ignored because the same message also came as
// a text stream.
std::optional<QString> legacyChatMessage(const QByteArray& payload, const QString& topic);

}  // namespace tolvane

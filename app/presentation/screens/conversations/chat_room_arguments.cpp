/*
 * Packs the arguments into a QVariant and back, giving default arguments when the variant cannot
 * convert.
 */
#include "presentation/screens/conversations/chat_room_arguments.h"

namespace tolvane {

ChatRoomArguments ChatRoomArguments::from(const QVariant& value) {
  if (value.canConvert<ChatRoomArguments>()) return value.value<ChatRoomArguments>();
  return {};
}

QVariant ChatRoomArguments::toVariant() const { return QVariant::fromValue(*this); }

}  // namespace tolvane

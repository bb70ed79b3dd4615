#pragma once

// The program's room, over the media server's own protocol, for the composition to register; its class and
// the protocol it speaks stay inside services/meetings (livekit_room.h).

#include "services/meetings/media_room.h"

#include <memory>

namespace tolvane {

std::unique_ptr<MediaRoom> makeMediaServerRoom();

}  // namespace tolvane

#pragma once

// The live meeting's route: every opening makes a new room controller (dropping any left behind) for the
// room the meeting service has connected, and the controller goes when the page closes.

namespace tolvane {

class Navigator;

void defineMeetingRoomPage(Navigator& navigator);

}  // namespace tolvane

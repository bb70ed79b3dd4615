#pragma once

// The seams whose program side is small enough to live with the composition: home's neighbours for the
// areas not built yet (fax list, contact directory, reminders), Firebase's sign-out (no desktop SDK: the
// bridge does nothing) and the chat alerts' tray canceller (over the local-notification facility).

namespace tolvane {

void installLeafSeams();

}  // namespace tolvane

#pragma once

// The seams whose program side is small enough to live with the composition: home's neighbours for the
// areas not built yet (fax list, contact directory, reminders), Firebase's sign-out (no desktop SDK: the
// bridge does nothing), the chat alerts' tray canceller (over the local-notification facility) and the
// lists that take pushed messages in.

namespace tolvane {

void installLeafSeams();

// A chat or SMS message that a push brought while the window is in front goes into the home and inbox
// lists that exist (each applies it to its own account's list). Part of `installLeafSeams`.
void feedPushedMessagesToLists();

}  // namespace tolvane

#pragma once

// The call page of the main window as the telephony engine opens and closes it: opened when a call starts
// (dialled, or ringing in), closed by the page itself when the engine is done with the call, so a page that
// was opened above it meanwhile stays where it is.

namespace tolvane {

class CallManager;

// Gives the call manager the window's call page; also makes the call manager, so incoming calls are heard
// from start-up on.
void installCallRoute(CallManager& calls);

// Opens "/call" unless it is showing; the page opened (or found on top) is the one `leaveCallRoute` closes.
void openCallRoute();
// Closes the call page that `openCallRoute` kept, else a call page on top; nothing without one.
void leaveCallRoute();
// "/call" is the page on top.
bool callRouteShowing();

}  // namespace tolvane

#pragma once

// The sheets the in-call controls open over the main window.

namespace tolvane {

class CallController;

// The tone keypad; one at a time. It closes itself when a new incoming call rings or the call ends, and
// whichever way it closes the controller's keypad state is cleared.
void showDtmfKeypadSheet(CallController& controller);

}  // namespace tolvane

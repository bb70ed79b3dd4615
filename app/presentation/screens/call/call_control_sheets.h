#pragma once

// The sheets the in-call controls open over the main window.

#include "services/sip/call_enums.h"

namespace tolvane {

class CallController;

// The tone keypad; one at a time. It closes itself when a new incoming call rings or the call ends, and
// whichever way it closes the controller's keypad state is cleared.
void showDtmfKeypadSheet(CallController& controller);
// The choice between a blind and an attended transfer; only on an established call. A choice opens the
// transfer call sheet for it.
void showTransferTypeSheet(CallController& controller);
// The target entry and the second leg of a transfer. It cannot be dismissed from outside: it closes through
// its own actions.
void showTransferCallSheet(CallController& controller, TransferAction action);
// The live transcription; only on an established call. The session runs while the sheet is open.
void showVoiceTranscriptionSheet(CallController& controller);

}  // namespace tolvane

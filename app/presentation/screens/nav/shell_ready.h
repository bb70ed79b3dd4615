#pragma once

namespace tolvane {

class AccountServices;

// What the core asks of the main shell "/nav" once it is on screen (after its first drawn frame): every
// signed-in account gets its realtime line, including sessions restored at start-up, which no sign-in
// opened. The shell's controller calls this when it becomes ready (after its first frame).
void onShellReady(AccountServices& accounts);

}  // namespace tolvane

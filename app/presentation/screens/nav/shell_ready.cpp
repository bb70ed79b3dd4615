/*
 * Passes the shell's ready moment on to the accounts' realtime sync.
 */
#include "presentation/screens/nav/shell_ready.h"

#include "presentation/bindings/account_services.h"

namespace tolvane {

void onShellReady(AccountServices& accounts) { accounts.syncRealtimeLines(); }

}  // namespace tolvane

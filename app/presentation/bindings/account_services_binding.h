#pragma once

// Installs the real account services behind the start-up and sign-in screens' seam
// (presentation/bindings/account_services.h) and the REST client's account hooks.

namespace tolvane {

// Registers them unless something (a test's fake) is registered already.
void installAccountServices();

}  // namespace tolvane

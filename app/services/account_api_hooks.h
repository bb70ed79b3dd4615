#pragma once

// Plugs the account services into the REST client's seams (data_sources/api_hooks.h): the signed-in
// accounts and their tokens, the billing suspension holder, and the local sign-out of a refused token.

namespace tolvane {

// Registers the three hooks over the process-wide services (once; later calls do nothing).
void installAccountApiHooks();

}  // namespace tolvane

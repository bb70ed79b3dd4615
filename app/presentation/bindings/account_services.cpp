/*
 * Finds the installed account services and compares the held suspension with the active account:
 * held for 7 with 9 active gives false.
 */
#include "presentation/bindings/account_services.h"

#include "core/registry.h"

namespace tolvane {

AccountServices& AccountServices::current() {
  return Registry::instance().service<AccountServices>();
}

bool AccountServices::activeAccountSuspended() const {
  const auto held = currentSuspension();
  const auto active = activeAccountId();
  return held && active && held->accountUserId == *active;
}

}  // namespace tolvane

#pragma once

// The profile pages' controllers belong to one account. A sign-out followed by another sign-in changes the
// active account without passing through an account switch, so a controller made for the account before
// is made anew here rather than shown (and sent) with that account's texts.

#include "core/registry.h"
#include "services/authentication_service.h"

namespace tolvane {

template <typename Controller>
Controller& controllerForActiveAccount() {
  Registry& registry = Registry::instance();
  Controller* controller = registry.find<Controller>();
  const std::optional<UserModel>& user = AuthService::instance().user();
  const std::optional<qint64> active = user ? std::optional<qint64>(user->id) : std::nullopt;
  if (controller->madeForAccount() != active) {
    registry.dispose<Controller>();
    controller = registry.find<Controller>();
  }
  return *controller;
}

}  // namespace tolvane

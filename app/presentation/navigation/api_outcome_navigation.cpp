/*
 * Listens for the REST client's outcomes and replaces the page stack when the user can no longer
 * stay where they are. An outcome only queues a check for after the next frame; the check looks up
 * the navigation, the sessions and the current route afresh, and leaves the stack alone if the
 * right page is already on top.
 */
#include "presentation/navigation/api_outcome_navigation.h"

#include "core/registry.h"
#include "data_sources/api_hooks.h"
#include "data_sources/api_outcomes.h"
#include "presentation/navigation/routes.h"

namespace tolvane {
namespace {

// Both checks read the state after the frame: a sign-out or a switch that finishes meanwhile has the last word.
void leaveForBillingSuspension() {
  ApiNavigation* now = apiNavigation();
  const QString page = routePath(Routes::billingSuspended);
  if (now && now->currentRoute() != page) now->offAllTo(page);
}

void leaveSignedOutAccount() {
  Registry& r = Registry::instance();
  ApiNavigation* now = apiNavigation();
  auto* out = r.find<ApiSignOut>();
  auto* sessions = r.find<ApiAccountAccess>();
  // Asked again although `apiOutcome` has asked: a sign-out may have begun between the refusal and
  // this frame.
  if (!now || (out && out->unauthorizedRedirectSuppressed())) return;
  const QString route = now->currentRoute();
  if (route == routePath(Routes::splash)) return;
  QString next;
  // A session service that is not registered counts as having no accounts, which leads to the
  // login page.
  if (!sessions || !sessions->hasSessions())
    next = routePath(Routes::login);
  else if (sessions->needsAccountChoice())
    next = routePath(Routes::chooseAccount);
  else
    return;
  // Several refused requests can each queue this check; once the page is open, later ones do not
  // rebuild the stack, but the sign-out is still told.
  if (route != next) now->offAllTo(next);
  if (out) out->leftSignedOutAccount();
}

class ApiOutcomeNavigation final : public ApiOutcomeListener {
 public:
  void apiOutcome(ApiOutcome outcome) override {
    ApiNavigation* nav = apiNavigation();
    if (!nav) return;
    switch (outcome) {
      case ApiOutcome::BillingSuspended:
        nav->afterNextFrame(leaveForBillingSuspension);
        return;
      case ApiOutcome::TokenRefused: {
        auto* signOut = Registry::instance().find<ApiSignOut>();
        if (signOut && signOut->unauthorizedRedirectSuppressed()) return;
        nav->afterNextFrame(leaveSignedOutAccount);
        return;
      }
    }
  }
};

}  // namespace

void installApiOutcomeNavigation() {
  // Static because the listener is registered by address and must outlive this call; calling again
  // registers the same object.
  static ApiOutcomeNavigation navigation;
  setApiOutcomeListener(&navigation);
}

}  // namespace tolvane

#pragma once

// What a refused reply did to the signed-in user, as the REST client reports it. The client chooses no page:
// a listener on the presentation side (presentation/navigation/api_outcome_navigation.h) decides where the
// user goes next.

namespace tolvane {

enum class ApiOutcome {
  // A billing suspension of the active account, refused by its own token, is now held.
  BillingSuspended,
  // The backend refused a token (401, outside the meetings endpoint); its owner, when one was found, has been
  // signed out locally.
  TokenRefused,
};

class ApiOutcomeListener {
 public:
  virtual ~ApiOutcomeListener() = default;
  virtual void apiOutcome(ApiOutcome outcome) = 0;
};

// The listener the REST client reports to (nullptr: none, and an outcome moves no page).
void setApiOutcomeListener(ApiOutcomeListener* listener);
ApiOutcomeListener* apiOutcomeListener();

}  // namespace tolvane

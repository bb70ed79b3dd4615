#pragma once

// Where the REST client's outcomes (data_sources/api_outcomes.h) take the user, after the next drawn frame:
// a held billing suspension to "/billing-suspended"; a refused token, once its owner is signed out, to
// "/login" when no signed-in account is left, or to "/choose-account" when accounts are left but none is
// active, unless a sign-out the user asked for is under way (it opens its own page) or the app is still on
// its start-up route. The page stack is the REST client's `ApiNavigation` (the main window's, or a test's).

namespace tolvane {

// Makes this the REST client's outcome listener (Navigator::setMain does; so do the REST client's tests).
void installApiOutcomeNavigation();

}  // namespace tolvane

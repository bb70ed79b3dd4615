#pragma once

// The lower layers never move between pages: the REST client reports what a refusal did to the signed-in
// user (the presentation's listener, api_outcome_navigation.h, picks the page) and the notification front
// says which page a notification leads to. The main window's page stack is what moves, while it exists.

namespace tolvane {

class Navigator;

// Points the lower layers' page seams at `main` (nullptr: at nothing) and installs the REST client's outcome
// listener. Navigator::setMain calls it.
void connectMainPageStack(Navigator* main);

}  // namespace tolvane

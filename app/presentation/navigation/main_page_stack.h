#pragma once

// The lower layers never move between pages: the REST client says where a refusal leaves the user and the
// notification front which page a notification leads to, each through a seam of its own. The main window's
// page stack answers both while it exists.

namespace tolvane {

class Navigator;

// Points the lower layers' page seams at `main` (nullptr: at nothing). Navigator::setMain calls it.
void connectMainPageStack(Navigator* main);

}  // namespace tolvane

#pragma once

// The meetings tab, the past meetings list and a meeting's detail in the program: their routes, the one
// controller the tab and the list share (made on first use for the active account) and the detail's own.

namespace tolvane {

class Navigator;

void defineMeetingsPages(Navigator& navigator);

}  // namespace tolvane

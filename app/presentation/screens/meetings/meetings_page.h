#pragma once

// The meetings tab and the past meetings list in the program: their routes, and the one controller both
// share, made on first use for the active account.

namespace tolvane {

class Navigator;

void defineMeetingsPages(Navigator& navigator);

}  // namespace tolvane

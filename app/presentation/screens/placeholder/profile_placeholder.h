#pragma once

#include <QWidget>

namespace tolvane {

// The profile route until its screen exists: the shell's app bar and drawer over the placeholder, a back
// button, and Escape, Alt+Left and Backspace to leave it, so the page is never a dead end.
QWidget* buildProfilePlaceholder();

// Leaves the top page as its back button does: back to the page below, or into the shell when there is none.
void leaveTopPage();

}  // namespace tolvane

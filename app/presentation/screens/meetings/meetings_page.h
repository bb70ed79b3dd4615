#pragma once

// The meetings tab, the past meetings list and the guest waiting room in the program: their routes, the
// one controller the tab and the list share (made on first use for the active account), and the joiner
// that hands the tab's starts and joins to the meeting service and the meeting routes.

namespace tolvane {

class Navigator;

void defineMeetingsPages(Navigator& navigator);
void installMeetingJoiner();

}  // namespace tolvane

#pragma once

// The meetings tab, the past meetings list, a meeting's detail and the guest waiting room in the program:
// their routes, the one controller the tab and the list share (made on first use for the active account),
// the detail's own, and the joiner that hands the tab's starts and joins to the meeting service and the
// meeting routes.

namespace tolvane {

class Navigator;

void defineMeetingsPages(Navigator& navigator);
void installMeetingJoiner();

}  // namespace tolvane

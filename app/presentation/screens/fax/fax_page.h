#pragma once

// The fax page in the program: its route with the controller that outlives the page, the seam through
// which a tapped fax toast reaches that controller, and the fax list home reads.

namespace tolvane {

class Navigator;

void defineFaxPage(Navigator& navigator);
// Fills the notification routing's fax seam.
void installFaxSeams();

}  // namespace tolvane

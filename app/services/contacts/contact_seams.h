#pragma once

namespace tolvane {

// Puts the contact directory and the notification enricher into the seams through which sign-out, the call
// engine and the notification layer reach them, for the life of the process.
void installContactDirectory();

}  // namespace tolvane

#pragma once

// The areas the program does not have yet, as the lower layers reach them: each answers the way an absent
// area would and the program says once in the log that the area is not built, so a dead feature is never a
// silent one. Every such area is built now; the calendar's reminders still start here.

namespace tolvane {

// Registers them for the life of the process, each saying once that its area is not built.
void installNotBuiltAreas();

}  // namespace tolvane

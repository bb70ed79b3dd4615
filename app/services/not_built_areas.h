#pragma once

// The areas the program does not have yet (the contact directory) as the lower layers
// reach them: each answers the way an absent area would (no names, nothing to reload) and
// the program says once in the log that the area is not built, so a dead feature is never a silent one.

namespace tolvane {

// Registers them for the life of the process, each saying once that its area is not built.
void installNotBuiltAreas();

}  // namespace tolvane

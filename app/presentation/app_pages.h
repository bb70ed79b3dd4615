#pragma once

namespace tolvane {

class Navigator;

// Registers the lazily created screen controllers; the registrations stay, so a disposed controller is built
// afresh on its next lookup.
void initialBindings();

// Defines every route of the main window on `navigator`, with its page, its controller binding and its
// transition. Routes whose screens are not built yet show a placeholder page.
void defineAppPages(Navigator& navigator);

}  // namespace tolvane

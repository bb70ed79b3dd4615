#pragma once

// Emptying a layout before it is filled again.

class QLayout;

namespace tolvane {

// Every item taken out, nested layouts emptied too; the widgets hidden at once and deleted when the event
// loop next runs (one of them may be the sender of the signal being handled).
void clearLayoutLater(QLayout* layout);

}  // namespace tolvane

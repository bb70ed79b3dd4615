#pragma once

// What is wrong with a window's layout as it is drawn now, found by walking its widget tree, so that
// every screen is checked without a line of its own:
// - visible text that does not fit the widget showing it (labels, buttons, text fields; word-wrapped labels
//   by their wrapped height, elided labels by their lines);
// - visible controls that overlap each other;
// - visible controls cut off by a container or the window (a scroll area's viewport may cut: it scrolls).
// A control is a widget that shows or takes something (a button, a text field, a label) or any other
// widget with nothing visible inside it, unless it only paints its parent's background. Panels placed by
// hand over laid-out siblings (the overlay's toasts, popups and barriers) lie over the page on purpose:
// each is checked as a layer of its own.

#include <QStringList>

class QWidget;

namespace tolvane::test {

// One line per fault, naming the widgets and their places in window coordinates; empty when none.
QStringList layoutFaults(QWidget& window);

}  // namespace tolvane::test

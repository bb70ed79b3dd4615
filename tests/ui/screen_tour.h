#pragma once

// A walk through every built screen in the states worth looking at, on a main window of a given size with
// the real root view, routes and screens, driven by fake services on a virtual clock. The screenshot
// program draws each stop; the layout check inspects each one.

#include <QSize>
#include <QString>
#include <functional>

class QWidget;

namespace tolvane::test {

// The window sizes the screens must work at: the main window's default size and its minimum size.
inline const QSize kDefaultWindowSize{1100, 860};
inline const QSize kMinimumWindowSize{480, 750};

// Opens a fresh window of `size` and calls `visit` at every stop with the stop's name (numbered in tour
// order) and the window as it is drawn then. Everything the tour set up is gone when it returns. With
// `otherWidths`, screens whose layout changes at a width also stop just either side of it (the window then
// has that width for the stop).
void tourScreens(QSize size, const std::function<void(const QString& stop, QWidget& window)>& visit,
                 bool otherWidths = false);

}  // namespace tolvane::test

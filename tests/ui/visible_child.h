#pragma once

#include <QString>
#include <QWidget>

namespace tolvane::test {

// The first shown child of `window` of type T named `name` (of any name when it is empty); null without one.
template <typename T>
T* visible(QWidget* window, const QString& name = {}) {
  for (T* w : window->findChildren<T*>(name))
    if (w->isVisible()) return w;
  return nullptr;
}

}  // namespace tolvane::test

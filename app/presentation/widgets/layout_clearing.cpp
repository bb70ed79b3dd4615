/*
 * Drains a layout recursively: a nested layout is itself the item taken out, so it is emptied
 * before being deleted.
 */
#include "presentation/widgets/layout_clearing.h"

#include <QLayout>
#include <QWidget>

namespace tolvane {

void clearLayoutLater(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    if (QLayout* inner = item->layout()) clearLayoutLater(inner);
    delete item;
  }
}

}  // namespace tolvane

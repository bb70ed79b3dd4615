#pragma once

// The bar over the fax thread and preview pages: a back button, the title centred, and an optional action.

#include <QString>

class QToolButton;
class QWidget;

namespace tolvane {

QWidget* faxAppBar(QWidget* title, QWidget* action, QWidget* parent);
// A white icon button with the label as tooltip.
QToolButton* faxBarButton(const QString& objectName, char32_t icon, const QString& label, QWidget* parent);

}  // namespace tolvane

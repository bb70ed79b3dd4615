#pragma once

// Small pieces the meetings screens share: the pill label, an icon button, and emptying a layout.

#include <QLayout>
#include <QList>
#include <QString>

#include "presentation/widgets/flow_layout.h"

class QLabel;
class QToolButton;
class QWidget;

namespace tolvane::meetings_ui {

using tolvane::FlowLayout;

// Short bold white text on a translucent dark slate pill with a faint border.
QLabel* pill(const QString& text, QWidget* parent);
QToolButton* iconButton(char32_t icon, const QString& tooltip, const QString& name, QWidget* parent, bool accent = false);
void clearLayout(QLayout* layout);
// The dimmed box with a centred text that stands for an empty list.
QWidget* emptyBox(const QString& text, const QString& name, QWidget* parent);

}  // namespace tolvane::meetings_ui

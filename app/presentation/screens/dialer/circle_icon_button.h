#pragma once

// The sidebar's small round icon button (32 across) with a tooltip.

#include <QColor>
#include <QString>
#include <functional>

class QToolButton;

namespace tolvane {

QToolButton* circleIconButton(const QString& tooltip, char32_t icon, const QColor& colour, std::function<void()> action);

}  // namespace tolvane

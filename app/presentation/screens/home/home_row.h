#pragma once

// One row of a home list: the activity row (mark, title, subtitle, date or length or unread pill, the
// number menu of call rows) and the voicemail row with its inline player.

#include "presentation/widgets/hover_list_card.h"

#include "models/inbox_item_model.h"

class QWidget;

namespace tolvane {

class HomeController;

// `rowMenu`: call rows with a record id get the number menu; other rows keep its slot empty.
QWidget* buildHomeRow(HomeController& controller, const InboxItemModel& item, HoverListCardPosition position,
                      bool rowMenu, bool compact, QWidget* parent);

namespace home_colors {
QColor green();
QColor amber();
QColor red();
QColor signalRed();
QColor violet();
QColor grey();
}  // namespace home_colors

}  // namespace tolvane

/*
 * Stacks the app bar over a page that shows the tab's label. Menu taps go to the caller's
 * callback, profile taps to the profile route.
 */
#include "presentation/screens/nav/tab_placeholder.h"

#include <QVBoxLayout>

#include "presentation/navigation/routes.h"
#include "presentation/screens/nav/nav_tabs.h"
#include "presentation/screens/placeholder/placeholder_screen.h"
#include "presentation/widgets/nav_appbar.h"

namespace tolvane {

TabPlaceholder::TabPlaceholder(int tab, std::function<void()> onMenuTap, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  appBar_ = new NavAppbar({.onMenuTap = std::move(onMenuTap), .onProfileTap = [] { goTo(Routes::profile); }}, this);
  column->addWidget(appBar_);
  // Stretch 1 gives the page the height the bar leaves.
  column->addWidget(new PlaceholderScreen(navTabLook(tab).label, this), 1);
}

}  // namespace tolvane

/*
 * Stacks the app bar over the recordings list, with the controller supplied by the caller and
 * shared with the list.
 */
#include "presentation/screens/home/recording/recording_screen.h"

#include "presentation/navigation/routes.h"
#include "presentation/screens/home/recording/recording_controller.h"
#include "presentation/screens/home/recording/recording_tab_content.h"
#include "presentation/widgets/nav_appbar.h"

#include <QPointer>
#include <QVBoxLayout>

namespace tolvane {

RecordingScreen::RecordingScreen(RecordingController& controller, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("RecordingScreen"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The menu callback may fire after the controller is gone; it then does nothing.
  QPointer<RecordingController> c(&controller);
  column->addWidget(new NavAppbar({.onMenuTap = [c] { if (c) c->openDrawer(); },
                                   .onProfileTap = [] { goTo(Routes::profile); }},
                                  this));
  // Stretch 1 gives the list all the height the bar leaves.
  column->addWidget(new RecordingTabContent(controller, this), 1);
}

}  // namespace tolvane

#include "presentation/screens/meetings/meetings_page.h"

#include "core/navigation/navigator.h"
#include "core/registry.h"
#include "core/routes/routes.h"
#include "presentation/screens/drawer/drawer_page_shell.h"
#include "presentation/screens/meetings/meetings_controller.h"
#include "presentation/screens/meetings/meetings_screen.h"
#include "presentation/screens/meetings/past_meetings_screen.h"
#include "presentation/widgets/active_call_banner_host.h"

#include <QPointer>

namespace tolvane {

void defineMeetingsPages(Navigator& navigator) {
  Registry::instance().lazyPut<MeetingsController>([] { return new MeetingsController; }, {}, RegistryScope::Account);
  navigator.define({.path = routePath(Routes::meetings), .build = [](const QVariant&) -> QWidget* {
                      // A controller made now is loading already; one kept from an earlier visit reloads.
                      const bool existed = Registry::instance().isCreated<MeetingsController>();
                      MeetingsController* controller = Registry::instance().find<MeetingsController>();
                      auto* screen = new MeetingsScreen(*controller);
                      if (existed) {
                        QPointer<MeetingsController> c(controller);
                        if (Navigator* n = Navigator::main()) n->afterNextFrame([c] {
                          if (c) c->loadUpcomingMeetings();
                        });
                      }
                      return new DrawerPageShell(screen);
                    }});
  navigator.define({.path = routePath(Routes::pastMeetings), .build = [](const QVariant&) -> QWidget* {
                      return new ActiveCallBannerHost(new PastMeetingsScreen(*Registry::instance().find<MeetingsController>()));
                    }});
}

}  // namespace tolvane

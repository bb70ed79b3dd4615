/*
 * Registers the meetings routes and ties each page to its controller through the registry. The tab
 * and the past list look up one shared controller that is made lazily and lives with the account.
 * The waiting room and the detail page get theirs from the route's arguments: bind puts the
 * controller into the registry, build finds it there, and the function bind returns takes it out
 * again.
 */
#include "presentation/screens/meetings/meetings_page.h"

#include "presentation/navigation/navigator.h"
#include "core/registry.h"
#include "presentation/navigation/routes.h"
#include "presentation/screens/nav/drawer_page_shell.h"
#include "presentation/screens/meetings/meeting_joiner.h"
#include "presentation/screens/meetings/meeting_waiting_room_controller.h"
#include "presentation/screens/meetings/meeting_waiting_room_screen.h"
#include "presentation/screens/meetings/meeting_detail_controller.h"
#include "presentation/screens/meetings/meeting_detail_screen.h"
#include "presentation/screens/meetings/meetings_controller.h"
#include "presentation/screens/meetings/meetings_screen.h"
#include "presentation/screens/meetings/past_meetings_screen.h"
#include "presentation/widgets/active_call_banner_host.h"

#include <QPointer>

namespace tolvane {

void defineMeetingsPages(Navigator& navigator) {
  // Registers only the recipe; the controller, and with it the first load, comes into being at the
  // first find().
  Registry::instance().lazyPut<MeetingsController>([] { return new MeetingsController; }, {}, RegistryScope::Account);
  navigator.define({.path = routePath(Routes::meetings), .build = [](const QVariant&) -> QWidget* {
                      // A controller made now is loading already; one kept from an earlier visit reloads.
                      const bool existed = Registry::instance().isCreated<MeetingsController>();
                      MeetingsController* controller = Registry::instance().find<MeetingsController>();
                      auto* screen = new MeetingsScreen(*controller);
                      if (existed) {
                        QPointer<MeetingsController> c(controller);
                        // The reload waits until the page has had a frame. By then the account's
                        // controller may be gone, hence the QPointer.
                        if (Navigator* n = Navigator::main()) n->afterNextFrame([c] {
                          if (c) c->loadUpcomingMeetings();
                        });
                      }
                      return new DrawerPageShell(screen);
                    }});
  navigator.define({.path = routePath(Routes::pastMeetings), .build = [](const QVariant&) -> QWidget* {
                      return new ActiveCallBannerHost(new PastMeetingsScreen(*Registry::instance().find<MeetingsController>()));
                    }});
  // Every opening of the waiting room has a controller of its own; an earlier one still registered goes.
  navigator.define(
      {.path = routePath(Routes::meetingWaitingRoom),
       .build = [](const QVariant&) -> QWidget* {
         return new MeetingWaitingRoomScreen(*Registry::instance().find<MeetingWaitingRoomController>());
       },
       .bind = [](const QVariant& arguments) -> std::function<void()> {
         MeetingWaitingRoomController* controller = MeetingWaitingRoomController::fromArgs(arguments);
         Registry::instance().put<MeetingWaitingRoomController>(controller);
         // Once the page stands: starting may already go back.
         QMetaObject::invokeMethod(controller, [controller] { controller->onInit(); }, Qt::QueuedConnection);
         QPointer<MeetingWaitingRoomController> made(controller);
         return [made] {
           // If this controller has already been destroyed, another opening may have registered
           // its own under the same type, and removing by type would take that one away.
           if (made) Registry::instance().remove<MeetingWaitingRoomController>();
         };
       }});
  // Every opening of a meeting's detail gets a controller of its own, built from the route's arguments.
  navigator.define(
      {.path = routePath(Routes::meetingDetail),
       .build = [](const QVariant&) -> QWidget* {
         return new ActiveCallBannerHost(new MeetingDetailScreen(*Registry::instance().find<MeetingDetailController>()));
       },
       .bind = [](const QVariant& arguments) -> std::function<void()> {
         // Clears what an earlier detail page left, so build finds the controller made from these
         // arguments.
         Registry::instance().remove<MeetingDetailController>();
         Registry::instance().put<MeetingDetailController>(
             new MeetingDetailController(MeetingDetailController::meetingIdFromArgs(arguments),
                                         MeetingDetailController::hasRecordingFromArgs(arguments)));
         return [] { Registry::instance().remove<MeetingDetailController>(); };
       }});
}

// Registered under the base type, so a lookup of MeetingJoiner gets this implementation. It has
// process scope, while the tab's controller belongs to the account.
void installMeetingJoiner() {
  Registry::instance().put<MeetingJoiner>(new ProgramMeetingJoiner, {}, RegistryScope::Process);
}

}  // namespace tolvane

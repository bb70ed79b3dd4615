/*
 * Registers the meeting room's route: bind puts a new controller in the registry, build makes the
 * screen on top of it, and the function that bind returns takes it out again.
 */
#include "presentation/screens/meeting_room/meeting_room_page.h"

#include "presentation/navigation/navigator.h"
#include "core/registry.h"
#include "presentation/navigation/routes.h"
#include "presentation/screens/meeting_room/meeting_room_controller.h"
#include "presentation/screens/meeting_room/meeting_room_screen.h"
#include "services/meetings/livekit_meeting_service.h"

namespace tolvane {

void defineMeetingRoomPage(Navigator& navigator) {
  navigator.define({.path = routePath(Routes::meetingRoom),
                    .build = [](const QVariant&) -> QWidget* {
                      // The result of find is dereferenced directly, so bind must have run before
                      // build.
                      return new MeetingRoomScreen(*Registry::instance().find<MeetingRoomController>());
                    },
                    .bind = [](const QVariant&) -> std::function<void()> {
                      // Removal comes before the new controller is constructed, because its
                      // constructor takes the service's room at once.
                      Registry::instance().remove<MeetingRoomController>();
                      Registry::instance().put<MeetingRoomController>(
                          new MeetingRoomController(LiveKitMeetingService::instance()));
                      return [] { Registry::instance().remove<MeetingRoomController>(); };
                    },
                    .transition = PageTransition::Fade,
                    .transitionMs = 220});
}

}  // namespace tolvane

#include "services/not_built_areas.h"

#include "services/calendar/calendar_reminder_service.h"

namespace tolvane {

void installNotBuiltAreas() {
  // The reminders are built: the one service puts itself into its seam.
  CalendarReminderService::instance();
}

}  // namespace tolvane

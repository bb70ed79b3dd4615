/*
 * Puts the program together: it registers an implementation for each interface a lower layer
 * reaches upward through, then can tell which are still unfilled. `composeProgram` runs the
 * install steps in an order that matters, since some need what earlier ones registered or return.
 * The list in `seamChecks` is kept apart from the installing, and asks the registry afresh at each
 * check. `programSeamFailure` therefore gives a meaningful answer only after composing. The tray
 * icon waits for a separate call after the first frame.
 */
#include "presentation/program/program_composition.h"

#include <type_traits>

#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "data_sources/api_datasource.h"
#include "data_sources/api_hooks.h"
#include "presentation/bindings/account_services.h"
#include "presentation/bindings/account_services_binding.h"
#include "presentation/program/program_neighbour_services.h"
#include "presentation/program/program_shell_neighbours.h"
#include "presentation/desktop/call_bubble/call_bubble_program.h"
#include "presentation/desktop/call_bubble/desktop_call_bubble_coordinator.h"
#include "presentation/desktop/call_route_keeper.h"
#include "presentation/desktop/desktop_window_service.h"
#include "presentation/program/exit_settle.h"
#include "presentation/desktop/incoming_call_chrome.h"
#include "presentation/program/keyring_notice.h"
#include "presentation/program/program_leaf_seams.h"
#include "presentation/screens/contacts/contacts_tab.h"
#include "presentation/screens/dialer/dialer_tab.h"
#include "presentation/screens/home/home_ports.h"
#include "presentation/screens/home/home_tab_hooks.h"
#include "presentation/screens/inbox/inbox_tab_hooks.h"
#include "presentation/screens/meetings/meeting_joiner.h"
#include "presentation/screens/meetings/meetings_page.h"
#include "presentation/screens/nav/nav_notification_shell.h"
#include "services/account_session_service.h"
#include "services/calendar/calendar_reminder_service.h"
#include "services/contacts/contact_seams.h"
#include "services/meetings/media_server_room.h"
#include "services/meetings/media_room.h"
#include "services/messaging/chat_notification_ports.h"
#include "services/messaging/inbox_service.h"
#include "services/messaging/messaging_bridges.h"
#include "services/notifications/local_notifications.h"
#include "services/notifications/notification_ports.h"
#include "services/notifications/realtime_push_feed.h"
#include "services/session_bridges.h"
#include "services/session_neighbours.h"
#include "services/sip/call_contacts.h"
#include "services/sip/call_manager.h"
#include "services/sip/call_notification_port.h"
#include "services/sip/call_socket_hints.h"
#include "services/sip/call_transcription_service.h"
#include "services/sip/incoming_call_alerts.h"
#include "services/sip/sip_lane_bridge.h"
#include "services/sip/sip_service.h"
#include "services/socket_event_ports.h"
#include "services/socket_manager.h"

namespace tolvane {

namespace {

// One entry of the completeness check: the name shown in the failure text and a test that runs
// when asked, not when the entry is made.
struct SeamCheck {
  QString name;
  std::function<bool()> filled;
};

// Filled: something is registered. A seam declares its operations without bodies, so whatever fills it
// implements every one of them (a class that left one out could not be built).
template <typename Seam>
SeamCheck seam(const char* name) {
  // Listing a class that is not abstract stops the build here, rather than letting the check
  // accept it.
  static_assert(std::is_abstract_v<Seam>, "a seam's operations have no default bodies");
  // The registry is queried inside the lambda, so one entry can report false before composing and
  // true after it.
  return {QString::fromLatin1(name), [] { return Registry::instance().find<Seam>() != nullptr; }};
}

// A seam that is a plain function: filled when a callable one is registered.
template <typename Seam>
SeamCheck functionSeam(const char* name) {
  return {QString::fromLatin1(name), [] {
            // Two ways to be unfilled: nothing registered, or a registered function object that is
            // empty. The null test comes first because the second one dereferences the pointer.
            Seam* filling = Registry::instance().find<Seam>();
            return filling && bool(*filling);
          }};
}

// Built on the first call and then reused; it stores the tests, not their results. A seam the
// program comes to need must be added here as well as filled, or its absence goes unreported. The
// order here is the order of the names in the failure text.
const QList<SeamCheck>& seamChecks() {
  static const QList<SeamCheck> checks{
      seam<AccountServices>("AccountServices"),
      seam<NeighbourServices>("NeighbourServices"),
      seam<ShellNeighbours>("ShellNeighbours"),
      seam<HomeDialer>("HomeDialer"),
      seam<HomeNeighbours>("HomeNeighbours"),
      seam<NotificationWindow>("NotificationWindow"),
      seam<NotificationCalls>("NotificationCalls"),
      seam<NotificationShell>("NotificationShell"),
      seam<NotificationFax>("NotificationFax"),
      seam<NotificationContacts>("NotificationContacts"),
      seam<IncomingCallAlerts>("IncomingCallAlerts"),
      seam<CallContacts>("CallContacts"),
      seam<SipLaneControl>("SipLaneControl"),
      seam<RealtimeLines>("RealtimeLines"),
      seam<ContactDirectory>("ContactDirectory"),
      seam<CalendarReminders>("CalendarReminders"),
      seam<TaskbarBadge>("TaskbarBadge"),
      seam<FirebaseAuthSession>("FirebaseAuthSession"),
      seam<TrayNotificationCanceller>("TrayNotificationCanceller"),
      seam<LocalNotificationFacility>("LocalNotificationFacility"),
      seam<SocketSessionSource>("SocketSessionSource"),
      seam<ChatAlerts>("ChatAlerts"),
      seam<DesktopAlerts>("DesktopAlerts"),
      seam<IncomingCallHints>("IncomingCallHints"),
      seam<ApiAccountAccess>("ApiAccountAccess"),
      seam<ApiBillingSuspensionSink>("ApiBillingSuspensionSink"),
      seam<ApiSignOut>("ApiSignOut"),
      functionSeam<MediaRoomFactory>("MediaRoomFactory"),
      seam<MeetingJoiner>("MeetingJoiner"),
  };
  return checks;
}

// The window and tray service and the taskbar badge, with the call bubble and the ringing call's chrome.
DesktopWindowService& installDesktop(const ProgramDesktop& desktop) {
  Registry& registry = Registry::instance();
  registry.put<TaskbarBadge>(new DesktopAppBadgeService(desktop.badgeCall), {}, RegistryScope::Process);
  // The quit and exit hooks are set before the window is registered and initialised, so both are
  // in place once it starts working.
  auto* window = new DesktopWindowService(desktop.window);
  // Quitting hangs up the current call, as the start-up's hook does once it is set.
  window->onBeforeQuit = [] { return CallManager::instance().hangup(); };
  // Runs apart from `onBeforeQuit`, so the start-up's replacement of that hook leaves this one in
  // place. The wait ends once no request is in flight and the window channels are idle, or after
  // 100 steps of 10 ms.
  window->onBeforeExit = [] { return endWorkUnderWay(ApiDatasource::instance()); };
  // Registered under the interface, not the concrete class; `startProgramAfterFirstFrame` looks it
  // up the same way and casts back.
  registry.put<NotificationWindow>(window, {}, RegistryScope::Process);
  window->initialize();
  installCallBubble(*window);
  installIncomingCallChrome(*window, CallManager::instance());
  // Returned because `composeProgram` later gives this same window to the neighbour services,
  // which set its quit hook and reveal it.
  return *window;
}

}  // namespace

void composeProgram(const ProgramDesktop& desktop) {
  installSessionBridges();
  installSipLaneBridge();
  installMessagingBridges();
  installNotifications(SocketManager::instance());
  Registry& registry = Registry::instance();
  // Before the desktop: the call bubble follows the shell's signal bars from its start.
  registry.put<ShellNeighbours>(
      new ProgramShellNeighbours(SipService::instance(), CallManager::instance(), InboxService::instance()), {},
      RegistryScope::Process);
  DesktopWindowService& window = installDesktop(desktop);
  installDialerTab();
  installAccountServices();
  // Before the start-up reads the stored sessions: a keyring that cannot be read must be seen, not only logged.
  followKeyringState(AccountSessionService::instance());
  installHomeTab();
  installContactsTab();
  installContactDirectory();
  installInboxTab();
  installMeetingJoiner();
  // The reminders put themselves into their seam.
  CalendarReminderService::instance();
  // Fills four of the listed seams directly (home's neighbours, the Firebase session, the tray
  // canceller and the notification facility), adds the fax seams and connects pushed messages to
  // the lists.
  installLeafSeams();
  installCallRoute(CallManager::instance());
  // The transcript listens from the start: a call's first events come before anyone opens its sheet.
  CallTranscriptionService::instance();
  installCallNotifications(CallManager::instance(), [] { return DesktopCallBubbleCoordinator::sync(); });
  installCallSocketHints(CallManager::instance());
  // Needs the window that `installDesktop` returned, so it cannot move above that step.
  registry.put<NeighbourServices>(new ProgramNeighbourServices(CallManager::instance(), window), {},
                                  RegistryScope::Process);
  registry.put<NotificationShell>(new NavNotificationShell, {}, RegistryScope::Process);
  // Wraps the function in a `MediaRoomFactory` object, because the check for this seam tests that
  // the registered object is callable.
  registry.put<MediaRoomFactory>(new MediaRoomFactory(makeMediaServerRoom), {},
                                 RegistryScope::Process);
}

void startProgramAfterFirstFrame() {
  // The cast gives null both when nothing is registered and when another implementation fills the
  // seam; in either case no tray icon is shown.
  if (auto* window = dynamic_cast<DesktopWindowService*>(Registry::instance().find<NotificationWindow>()))
    window->showTrayIcon();
}

// Names come from the list alone, so the answer is the same before and after composing.
QStringList requiredProgramSeams() {
  QStringList names;
  for (const SeamCheck& check : seamChecks()) names << check.name;
  return names;
}

QStringList missingProgramSeams() {
  QStringList missing;
  for (const SeamCheck& check : seamChecks()) {
    // Keeps going after the first gap, so one run names every unfilled seam.
    if (!check.filled()) missing << check.name;
  }
  return missing;
}

// No value means that every listed seam is filled. With two gaps the text ends, for example,
// "nothing fills HomeDialer, MediaRoomFactory".
std::optional<QString> programSeamFailure() {
  const QStringList missing = missingProgramSeams();
  if (missing.isEmpty()) return std::nullopt;
  const QString failure = QStringLiteral("The program is incomplete: nothing fills ") + missing.join(QStringLiteral(", "));
  // The "[Startup] " prefix goes to the log only; the caller gets the plain sentence.
  logError(QStringLiteral("[Startup] ") + failure, {.showStack = false});
  return failure;
}

}  // namespace tolvane

/*
 * Connects the routes of the main window to their pages and controllers. initialBindings registers
 * builders in the Registry that run on first lookup; defineAppPages then gives the navigator a
 * placeholder for each route and defines the finished pages over them, so the placeholder loop has
 * to come first. Page builders look their controllers up when a route opens, not when it is
 * defined. A route's bind function runs on opening and returns the cleanup for closing, which
 * decides how long the controller lives.
 */
#include "presentation/app_pages.h"

#include "presentation/navigation/navigator.h"
#include "core/registry.h"
#include "presentation/navigation/routes.h"
#include "presentation/bindings/account_services.h"
#include "presentation/bindings/neighbour_services.h"
#include "presentation/desktop/call_route_keeper.h"
#include "presentation/screens/billing_suspended/billing_suspended_screen.h"
#include "presentation/screens/calendar/calendar_controller.h"
#include "presentation/screens/calendar/calendar_screen.h"
#include "presentation/screens/chat_room/chat_room_page.h"
#include "presentation/screens/call/call_controller.h"
#include "presentation/screens/call/call_screen.h"
#include "presentation/screens/call/engine_call.h"
#include "presentation/screens/choose_account/choose_account_controller.h"
#include "presentation/screens/choose_account/choose_account_screen.h"
#include "presentation/screens/contact_details/contact_details_controller.h"
#include "presentation/screens/contact_details/contact_details_screen.h"
#include "presentation/screens/contact_details/contact_sidebar_binding.h"
#include "presentation/screens/contacts/contacts_controller.h"
#include "presentation/screens/contacts/contacts_tab.h"
#include "presentation/screens/conversations/call_history_shell.h"
#include "presentation/screens/nav/drawer_page_shell.h"
#include "presentation/screens/fax/fax_page.h"
#include "presentation/screens/forgot_password/forgot_password_controller.h"
#include "presentation/screens/forgot_password/forgot_password_screen.h"
#include "presentation/screens/login/login_controller.h"
#include "presentation/screens/login/login_screen.h"
#include "presentation/screens/meeting_room/meeting_room_page.h"
#include "presentation/screens/meetings/meetings_page.h"
#include "presentation/screens/nav/nav_controller.h"
#include "presentation/screens/nav/nav_screen.h"
#include "presentation/screens/placeholder/placeholder_screen.h"
#include "presentation/screens/preferences/preferences_controller.h"
#include "presentation/screens/preferences/preferences_audio_section.h"
#include "presentation/screens/preferences/preferences_screen.h"
#include "presentation/screens/preferences/settings_controller.h"
#include "presentation/screens/profile/account_controller.h"
#include "presentation/screens/profile/edit_profile_controller.h"
#include "presentation/screens/profile/edit_profile_screen.h"
#include "presentation/screens/profile/profile_controller.h"
#include "presentation/screens/profile/profile_screen.h"
#include "presentation/screens/home/recording/recording_controller.h"
#include "presentation/screens/home/recording/recording_screen.h"
#include "presentation/screens/splash/splash_controller.h"
#include "presentation/screens/splash/splash_screen.h"
#include "presentation/widgets/active_call_banner_host.h"
#include "presentation/widgets/video_preview/video_preview.h"
#include "services/sip/call_manager.h"
#include "services/sip/sip_service.h"

namespace tolvane {
namespace {

// The controller a route finds through the initial bindings belongs to the page that first built it, and
// goes when that page leaves the stack.
template <typename T>
std::function<std::function<void()>(const QVariant&)> ownsController() {
  return [](const QVariant&) -> std::function<void()> {
    // This must be read before the page's builder looks the controller up, as that lookup creates
    // it. If the route is opened twice, the first opening records false and the second true:
    // closing the second keeps the controller, closing the first disposes of it.
    const bool existed = Registry::instance().isCreated<T>();
    return [existed] {
      // Disposing keeps the registration from initialBindings, so the next opening can build a new
      // controller; removing would take the builder away as well.
      if (!existed) Registry::instance().dispose<T>();
    };
  };
}

// A new controller for every opening of the route.
template <typename T>
std::function<std::function<void()>(const QVariant&)> freshController(std::function<T*()> make) {
  return [make](const QVariant&) -> std::function<void()> {
    // Any earlier controller goes before the new one is made, so the page cannot pick up old
    // state. The route should not be stacked on itself, because a second opening removes the
    // controller the first page uses.
    Registry::instance().remove<T>();
    Registry::instance().put<T>(make());
    return [] { Registry::instance().remove<T>(); };
  };
}

// Hands back the same page, so a builder can wrap its return value in this call.
QWidget* blocksBack(QWidget* page) {
  Navigator::setBlocksBack(page, true);
  return page;
}

}  // namespace

// Nothing is built here. The services are fetched inside the builders, so they must be installed
// before the first lookup of a controller, not before this call.
void initialBindings() {
  Registry& r = Registry::instance();
  r.lazyPut<SplashController>(
      [] { return new SplashController(AccountServices::current(), NeighbourServices::current()); });
  r.lazyPut<LoginController>(
      [] { return new LoginController(AccountServices::current(), NeighbourServices::current()); });
  r.lazyPut<ForgotPasswordController>([] { return new ForgotPasswordController(AccountServices::current()); });
  r.lazyPut<NavController>([] { return new NavController; });
  r.lazyPut<CallController>([] {
    auto* engine = new EngineCall(SipService::instance(), CallManager::instance());
    auto* controller = new CallController(*engine, {.leaveToShell = leaveCallRoute});
    // The controller takes the engine by reference and does not own it through that. As its child,
    // the engine is deleted with the controller, and only after the controller's own destructor
    // body has run, so it is still there during that clean-up.
    engine->setParent(controller);
    return controller;
  });
  // The account scope sets this controller, like the settings and profile ones below, apart from
  // the sign-in, navigation and call controllers, which take the registry's default scope.
  r.lazyPut<CalendarController>([] { return new CalendarController; }, {}, RegistryScope::Account);
  r.lazyPut<SettingsController>([] { return new SettingsController; }, {}, RegistryScope::Account);
  // Installs the factory the preferences screen uses for its audio section. The settings
  // controller is looked up each time a section is made; when none is found the result is null,
  // and the user of the factory has to cope with that.
  PreferencesScreen::audioSectionFactory() = [](const QList<VisibleSetting>& settings, QWidget* parent) -> QWidget* {
    SettingsController* settingsController = Registry::instance().find<SettingsController>();
    return settingsController ? new PreferencesAudioSection(settings, *settingsController, parent) : nullptr;
  };
  r.lazyPut<ProfileController>([] { return new ProfileController; }, {}, RegistryScope::Account);
  r.lazyPut<EditProfileController>([] { return new EditProfileController; }, {}, RegistryScope::Account);
  // The home, inbox, contacts, dialer, contact details, chat room,
  // recording, settings and meetings controllers join here with their screens.
}

void defineAppPages(Navigator& navigator) {
  // The cast needs the Routes values to run from 0 to kRouteCount - 1 without gaps. A route added
  // to the enum gets a placeholder here with no further work.
  for (int i = 0; i < kRouteCount; ++i) {
    const Routes route = static_cast<Routes>(i);
    const QString path = routePath(route);
    // The path is captured by copy because the builder runs long after this loop's local variable
    // is gone.
    RouteDefinition definition{.path = path, .build = [path](const QVariant&) -> QWidget* {
                                 // The drawer pages keep the drawer reachable even before their screens exist.
                                 if (isShellOverlayRoute(path)) return new DrawerPageShell(new PlaceholderScreen(path));
                                 return new PlaceholderScreen(path);
                               }};
    // The transition belongs to this one definition; the other routes of the loop keep the
    // defaults of RouteDefinition.
    if (route == Routes::faxPreview) {
      definition.transition = PageTransition::Fade;
      definition.transitionMs = 220;
    }
    navigator.define(definition);
  }

  // The bind type must be the type the builder looks up, here and in the routes below. With
  // another type, closing the page would leave its own controller alive and could dispose of one
  // still in use.
  navigator.define(
      {.path = routePath(Routes::splash),
       .build = [](const QVariant&) { return new SplashScreen(Registry::instance().find<SplashController>()); },
       .bind = ownsController<SplashController>()});
  navigator.define({.path = routePath(Routes::login),
                    .build =
                        [](const QVariant& arguments) {
                          return new LoginScreen(Registry::instance().find<LoginController>(), arguments);
                        },
                    .bind = ownsController<LoginController>()});
  // There is no bind, so closing the page does not drop the controller through this route, and its
  // state can outlast the page.
  navigator.define({.path = routePath(Routes::calendar), .build = [](const QVariant&) {
                      return CalendarScreen::buildPage(Registry::instance().find<CalendarController>());
                    }});
  navigator.define(
      {.path = routePath(Routes::nav),
       .build = [](const QVariant&) { return new NavScreen(Registry::instance().find<NavController>()); },
       .bind = ownsController<NavController>()});
  navigator.define({.path = routePath(Routes::forgotPassword),
                    .build =
                        [](const QVariant&) {
                          return new ForgotPasswordScreen(Registry::instance().find<ForgotPasswordController>());
                        },
                    .bind = ownsController<ForgotPasswordController>()});
  navigator.define(
      {.path = routePath(Routes::chooseAccount),
       .build =
           [](const QVariant&) {
             // ChooseAccountController has no builder in initialBindings; the bind function below
             // puts it in the registry, so it must run before this lookup.
             return blocksBack(new ChooseAccountScreen(Registry::instance().find<ChooseAccountController>()));
           },
       .bind = freshController<ChooseAccountController>(
           [] { return new ChooseAccountController(AccountServices::current(), NeighbourServices::current()); })});
  // Home registers the recordings controller (it needs the backend); without it the route keeps its placeholder.
  navigator.define({.path = routePath(Routes::recording), .build = [](const QVariant&) -> QWidget* {
                      // Checked at each opening, not once at definition, so a controller
                      // registered after this function has run still brings up the real page.
                      if (!Registry::instance().isRegistered<RecordingController>())
                        return new PlaceholderScreen(routePath(Routes::recording));
                      return new DesktopCallHistoryShell(new RecordingScreen(Registry::instance().get<RecordingController>()));
                    }});
  // These helpers define their own routes on the same navigator and, like the definitions around
  // them, must stay after the placeholder loop.
  defineFaxPage(navigator);
  // The contacts area registers its controller with the program's services; without it the route keeps its placeholder.
  navigator.define({.path = routePath(Routes::contacts), .build = [](const QVariant&) -> QWidget* {
                      // Also checked at each opening, so the contacts area may register its
                      // controller later than this call.
                      if (!Registry::instance().isRegistered<ContactsController>())
                        return new PlaceholderScreen(routePath(Routes::contacts));
                      return buildContactsScreen();
                    }});
  defineChatRoomPage(navigator);
  // A contact's page owns its controller: each opening shows one contact and lets it go when it closes.
  navigator.define({.path = routePath(Routes::contactDetails), .build = [](const QVariant& arguments) -> QWidget* {
                      // This controller never enters the Registry, so two contact pages on the
                      // stack each keep their own contact.
                      auto* screen = new ContactDetailsScreen(
                          std::make_unique<ContactDetailsController>(ContactDetailsArguments::fromRoute(arguments)));
                      // The sidebar is attached to the finished screen, before the navigator
                      // receives it.
                      attachContactSidebar(*screen);
                      return screen;
                    }});
  defineMeetingsPages(navigator);
  defineMeetingRoomPage(navigator);
  VideoPreview::definePage(navigator);
  // If the call controller existed before this page opened, it outlives the page. Otherwise
  // closing the page disposes of it, and its engine goes with it.
  navigator.define({.path = routePath(Routes::call),
                    .build = [](const QVariant&) { return new CallScreen(*Registry::instance().find<CallController>()); },
                    .bind = ownsController<CallController>(),
                    .transition = PageTransition::Fade,
                    .transitionMs = 220});
  navigator.define({.path = routePath(Routes::preferences),
                    .build =
                        [](const QVariant&) {
                          // The preferences controller is new for each opening, while the
                          // SettingsController behind the audio section is not tied to this route
                          // and stays when the page closes.
                          return new DrawerPageShell(new PreferencesScreen(*Registry::instance().find<PreferencesController>()));
                        },
                    .bind = freshController<PreferencesController>([] { return new PreferencesController; })});
  // The controller is asked for at each opening and not captured, so a page opened after an
  // account switch does not reuse a pointer held by this definition.
  navigator.define({.path = routePath(Routes::profile), .build = [](const QVariant&) {
                      return ProfileScreen::buildPage(controllerForActiveAccount<ProfileController>());
                    }});
  navigator.define({.path = routePath(Routes::editProfile), .build = [](const QVariant&) {
                      return new ActiveCallBannerHost(new EditProfileScreen(controllerForActiveAccount<EditProfileController>()));
                    }});
  // No controller is bound: the screen works on the services directly, fetched when it opens. Back
  // is blocked, so the screen itself has to offer the way out.
  navigator.define({.path = routePath(Routes::billingSuspended), .build = [](const QVariant&) {
                      return blocksBack(
                          new BillingSuspendedScreen(AccountServices::current(), NeighbourServices::current()));
                    }});
}

}  // namespace tolvane

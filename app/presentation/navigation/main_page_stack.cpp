/*
 * Lets the REST client and the notifications act on the main window's pages through two small
 * adapters. Neither stores a navigator: they look up the main one at each call, so they stay valid
 * when it is replaced or gone. `connectMainPageStack` registers both, or withdraws them when given
 * null.
 */
#include "presentation/navigation/main_page_stack.h"

#include "data_sources/api_hooks.h"
#include "presentation/navigation/api_outcome_navigation.h"
#include "presentation/navigation/navigator.h"
#include "presentation/navigation/routes.h"
#include "services/notifications/notification_ports.h"

namespace tolvane {
namespace {

class MainApiNavigation final : public ApiNavigation {
 public:
  // Without a main navigator the route reads as empty, and the two calls below do nothing: a
  // function given to `afterNextFrame` is then dropped unrun.
  QString currentRoute() const override { return Navigator::main() ? Navigator::main()->currentRoute() : QString(); }
  void offAllTo(const QString& route) override {
    if (Navigator::main()) Navigator::main()->offAll(route);
  }
  void afterNextFrame(std::function<void()> fn) override {
    if (Navigator::main()) Navigator::main()->afterNextFrame(std::move(fn));
  }
};

class MainNotificationPages final : public NotificationPages {
 public:
  // Sorts the top route into the kinds of page the notifications tell apart. The pages with a kind
  // of their own are tested before the general overlay question, so they keep that kind even if
  // they also count as overlays.
  Page top() const override {
    const QString route = currentRoute();
    if (route.isEmpty()) return Page::none;
    if (route == routePath(Routes::splash)) return Page::splash;
    if (route == routePath(Routes::login) || route == routePath(Routes::chooseAccount)) return Page::signIn;
    if (route == routePath(Routes::nav)) return Page::shell;
    if (route == routePath(Routes::call)) return Page::call;
    if (route == routePath(Routes::fax)) return Page::faxList;
    if (route == routePath(Routes::faxThread) || route == routePath(Routes::faxPreview)) return Page::faxConversation;
    if (isShellOverlayRoute(route)) return Page::overShell;
    return Page::other;
  }
  void openCall() override { goTo(Routes::call); }
  void openShell() override { offAllTo(Routes::nav); }
  void closeFaxConversation() override {
    // Both routes end the search, so a conversation opened straight over the shell, with no fax
    // list beneath it, stops at the shell.
    if (Navigator* nav = Navigator::main())
      nav->offUntil([](const QString& r) { return r == routePath(Routes::fax) || r == routePath(Routes::nav); });
  }
  void openFaxList() override { goToShell(Routes::fax); }
  // False tells the caller that there is no navigator and that `fn` will not run.
  bool afterNextFrame(std::function<void()> fn) override {
    Navigator* nav = Navigator::main();
    if (!nav) return false;
    nav->afterNextFrame(std::move(fn));
    return true;
  }
};

}  // namespace

void connectMainPageStack(Navigator* main) {
  static MainApiNavigation api;
  static MainNotificationPages notifications;
  // Null withdraws the adapter itself, so the REST client's callers find no navigation at all
  // instead of one with an empty route.
  setMainApiNavigation(main ? &api : nullptr);
  installApiOutcomeNavigation();
  NotificationPages::setMain(main ? &notifications : nullptr);
}

}  // namespace tolvane

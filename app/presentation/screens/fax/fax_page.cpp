#include "presentation/screens/fax/fax_page.h"

#include "presentation/navigation/navigator.h"
#include "core/registry.h"
#include "presentation/navigation/routes.h"
#include "presentation/screens/nav/drawer_page_shell.h"
#include "presentation/screens/fax/fax_controller.h"
#include "presentation/screens/fax/fax_preview_screen.h"
#include "presentation/screens/fax/fax_screen.h"
#include "presentation/screens/fax/fax_thread_controller.h"
#include "presentation/screens/fax/fax_thread_screen.h"
#include "presentation/widgets/active_call_banner_host.h"
#include "services/notifications/notification_ports.h"

namespace tolvane {
namespace {

// The fax page is in front or not; when its controller exists it opens what a toast left pending.
class ProgramNotificationFax final : public NotificationFax {
 public:
  bool isRegistered() const override { return Registry::instance().isCreated<FaxController>(); }
  void consumePendingOpen() override {
    if (auto* fax = Registry::instance().find<FaxController>()) fax->consumePendingOpen();
  }
};

// The tag of the thread being opened: its binding registers the controller, then the page is built.
QString& openingThreadTag() {
  static QString tag;
  return tag;
}

}  // namespace

void defineFaxPage(Navigator& navigator) {
  // Built by the first visit and kept: it follows the active account itself, so an open page stays valid.
  Registry::instance().lazyPut<FaxController>([] { return new FaxController; }, {}, RegistryScope::Process);
  navigator.define({.path = routePath(Routes::fax), .build = [](const QVariant&) -> QWidget* {
                      auto* screen = new FaxScreen(*Registry::instance().find<FaxController>());
                      return new DrawerPageShell(screen, screen->newFaxButton());
                    }});
  // Every opening of a thread has a controller of its own, under a tag of its own.
  navigator.define({.path = routePath(Routes::faxThread),
                    .build = [](const QVariant&) { return buildFaxThreadPage(openingThreadTag()); },
                    .bind = [](const QVariant& arguments) -> std::function<void()> {
                      const FaxThreadArgs args = FaxThreadArgs::from(arguments);
                      const QString tag = FaxThreadController::nextTag(args.chatId);
                      openingThreadTag() = tag;
                      Registry::instance().put<FaxThreadController>(new FaxThreadController(args), tag);
                      return [tag] { Registry::instance().remove<FaxThreadController>(tag); };
                    }});
  navigator.define({.path = routePath(Routes::faxPreview),
                    .build =
                        [](const QVariant& arguments) {
                          return new ActiveCallBannerHost(new FaxPreviewScreen(arguments));
                        },
                    .transition = PageTransition::Fade,
                    .transitionMs = 220});
}

void installFaxSeams() {
  Registry::instance().put<NotificationFax>(new ProgramNotificationFax, {}, RegistryScope::Process);
}

}  // namespace tolvane

#include "presentation/screens/fax/fax_page.h"

#include "core/navigation/navigator.h"
#include "core/registry.h"
#include "core/routes/routes.h"
#include "presentation/screens/drawer/drawer_page_shell.h"
#include "presentation/screens/fax/fax_controller.h"
#include "presentation/screens/fax/fax_screen.h"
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

}  // namespace

void defineFaxPage(Navigator& navigator) {
  // Built by the first visit and kept: it follows the active account itself, so an open page stays valid.
  Registry::instance().lazyPut<FaxController>([] { return new FaxController; }, {}, RegistryScope::Process);
  navigator.define({.path = routePath(Routes::fax), .build = [](const QVariant&) -> QWidget* {
                      auto* screen = new FaxScreen(*Registry::instance().find<FaxController>());
                      return new DrawerPageShell(screen, screen->newFaxButton());
                    }});
}

void installFaxSeams() {
  Registry::instance().put<NotificationFax>(new ProgramNotificationFax, {}, RegistryScope::Process);
}

}  // namespace tolvane

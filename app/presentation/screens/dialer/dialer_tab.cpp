#include "presentation/screens/dialer/dialer_tab.h"

#include "core/registry.h"
#include "presentation/screens/dialer/dialer_controller.h"
#include "presentation/screens/dialer/dialer_home_port.h"
#include "presentation/screens/dialer/dialer_screen.h"
#include "presentation/screens/dialer/engine_dialer.h"
#include "presentation/screens/dialer/inbox_activity_source.h"
#include "presentation/screens/nav/nav_controller.h"
#include "presentation/screens/nav/nav_tabs.h"
#include "services/authentication_service.h"
#include "services/sip/call_manager.h"
#include "services/sip/sip_service.h"
#include "services/socket_manager.h"

namespace tolvane {

namespace {

// What the controller stands on; a base so that it is built before the controller and outlives it.
struct DialerParts {
  EngineDialer engineAdapter{SipService::instance(), CallManager::instance()};
  InboxActivitySource inboxSource;
};

// The production controller: listens to the account's realtime events for as long as it lives.
class BoundDialerController : private DialerParts, public DialerController {
 public:
  BoundDialerController() : DialerController(engineAdapter, AuthService::instance().user, inboxSource) {
    SocketManager& socket = SocketManager::instance();
    RecentActivity* activity = &recentActivity;
    socket.addReconnectListener(this, [activity](qint64 account) { activity->onReconnect(account); });
    socket.addCdrIncomingListener(this, [activity](qint64 account, const std::optional<CdrModel>& record) {
      activity->onCallRecord(account, record);
    });
    socket.addVoicemailIncomingListener(this, [activity](qint64 account, const std::optional<VoicemailModel>& voicemail) {
      activity->onVoicemail(account, voicemail);
    });
    socket.addSmsIncomingListener(this, [activity](qint64 account, const std::optional<TeamChatMessage>& message) {
      activity->onSms(account, message);
    });
    socket.addTeamChatIncomingListener(this, [activity](qint64 account, const std::optional<TeamChatMessage>& message) {
      activity->onTeamChat(account, message);
    });
    socket.addFaxListener(this, [activity](qint64 account, const std::optional<FaxSocketEvent>& event) {
      activity->onFax(account, event);
    });
  }
  ~BoundDialerController() override {
    SocketManager& socket = SocketManager::instance();
    socket.removeReconnectListener(this);
    socket.removeCdrIncomingListener(this);
    socket.removeVoicemailIncomingListener(this);
    socket.removeSmsIncomingListener(this);
    socket.removeTeamChatIncomingListener(this);
    socket.removeFaxListener(this);
  }
};

DialerController* registeredDialer() { return Registry::instance().find<DialerController>(); }

}  // namespace

QWidget* DialerTabHooks::buildTab(int tab, const QString&) {
  if (tab != tabs::dialer) return nullptr;
  DialerController* dialer = registeredDialer();
  if (!dialer) return nullptr;
  auto* screen = new DialerScreen(*dialer, {.onMenuTap = [] {
                                             if (auto* nav = Registry::instance().find<NavController>()) nav->toggleDrawer();
                                           }});
  // Parts of the screen hold the controller by reference, and an account switch may dispose it while the
  // shell shows: the screen goes with it, before a key press or a call-state change can reach it.
  QObject::connect(dialer, &QObject::destroyed, screen, [screen] { delete screen; });
  return screen;
}

QCoro::Task<> DialerTabHooks::refreshTabData(int tab) {
  if (tab != tabs::dialer) co_return;
  if (DialerController* dialer = registeredDialer()) co_await dialer->recentContacts.load();
}

void DialerTabHooks::refreshCallHistorySidebar() {
  DialerController* dialer = registeredDialer();
  // A load under way fills the empty list already: asking again would queue a second one behind it.
  if (dialer && dialer->recentActivity.items().isEmpty() && !dialer->recentActivity.isLoading()) dialer->recentActivity.load();
}

void DialerTabHooks::scheduleDialerRecentActivity() {
  if (DialerController* dialer = registeredDialer()) dialer->recentActivity.scheduleLoad();
}

void installDialerTab() {
  Registry& r = Registry::instance();
  r.lazyPut<DialerController>([] { return new BoundDialerController; }, {}, RegistryScope::Account);
  r.put<TabHooks>(new DialerTabHooks, QStringLiteral("dialer"), RegistryScope::Process);
  r.put<HomeDialer>(new DialerHomePort, {}, RegistryScope::Process);
}

}  // namespace tolvane

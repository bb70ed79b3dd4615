#include "presentation/screens/dialer/dialer_tab.h"

#include "core/registry.h"
#include "presentation/bindings/shell_neighbours.h"
#include "presentation/screens/chat_room/chat_room_controller.h"
#include "presentation/screens/chat_room/chat_room_screen.h"
#include "presentation/screens/contact_details/contact_details_controller.h"
#include "presentation/screens/contact_details/contact_details_screen.h"
#include "presentation/screens/contact_details/contact_sidebar_binding.h"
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

#include <QVBoxLayout>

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

QWidget* buildDialerEmbeddedProfile() {
  if (!Registry::instance().isCreated<DialerController>()) return nullptr;
  DialerController* dialer = registeredDialer();
  if (!dialer->isEmbeddedProfileOpen()) return nullptr;
  auto* screen = new ContactDetailsScreen(std::make_unique<ContactDetailsController>(ContactDetailsArguments{
      .contact = dialer->embeddedContact.value(), .focusComposer = dialer->embeddedFocusComposer()}));
  attachContactSidebar(*screen);
  QPointer<DialerController> owner(dialer);
  screen->setEmbedded([owner] { return owner && owner->isEmbeddedProfileOpen(); },
      [owner] {
        if (owner) owner->closeEmbeddedProfile();
      });
  ContactDetailsController* controller = &screen->controller();
  QObject::connect(dialer, &DialerController::embeddedProfileShown, controller,
                   [controller](const ContactModel& contact, bool focusComposer) {
                     [[maybe_unused]] auto shown = controller->showContact(contact, focusComposer);
                   });
  // The shell names its tab body by the view's key; the page keeps its own name (its look hangs on it).
  auto* pane = new QWidget;
  auto* column = new QVBoxLayout(pane);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(screen);
  QObject::connect(dialer, &QObject::destroyed, pane, [pane] { delete pane; });
  return pane;
}

QWidget* buildDialerEmbeddedChat() {
  if (!Registry::instance().isCreated<DialerController>()) return nullptr;
  DialerController* dialer = registeredDialer();
  if (!dialer->isEmbeddedChatOpen()) return nullptr;
  auto* controller = new ChatRoomController(*dialer->embeddedChat.value(), SocketManager::instance());
  ChatRoomScreen* screen = nullptr;
  QWidget* page = buildChatRoomPage(*controller, &screen);
  QPointer<DialerController> owner(dialer);
  screen->setEmbedded([owner] { return owner && owner->isEmbeddedChatOpen(); },
                      [owner] {
                        if (owner) owner->closeEmbeddedChat();
                      });
  QObject::connect(dialer, &DialerController::embeddedChatShown, controller, [controller](const ChatRoomArguments& next) {
    [[maybe_unused]] auto shown = controller->showChat(next);
  });
  auto* pane = new QWidget;
  auto* column = new QVBoxLayout(pane);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(page);
  // A child made after the page goes after it: the room's bubbles and composer never outlive the controller
  // they hold by reference.
  controller->setParent(pane);
  QObject::connect(dialer, &QObject::destroyed, pane, [pane] { delete pane; });
  return pane;
}

void closeDialerEmbeddedPanes() {
  if (Registry::instance().isCreated<DialerController>()) registeredDialer()->closeEmbeddedPanes();
}

QCoro::Task<> DialerTabHooks::refreshTabData(int tab) {
  if (tab != tabs::dialer) co_return;
  if (DialerController* dialer = registeredDialer()) co_await dialer->recentContacts.load();
}

void DialerTabHooks::clearSearch(int) {}

QCoro::Task<> DialerTabHooks::reloadForActiveAccount() { co_return; }

void refreshDialerCallHistorySidebar() {
  DialerController* dialer = registeredDialer();
  // A load under way fills the empty list already: asking again would queue a second one behind it.
  if (dialer && dialer->recentActivity.items().isEmpty() && !dialer->recentActivity.isLoading()) dialer->recentActivity.load();
}

void scheduleDialerRecentActivity() {
  if (DialerController* dialer = registeredDialer()) dialer->recentActivity.scheduleLoad();
}

void installDialerTab() {
  Registry& r = Registry::instance();
  r.lazyPut<DialerController>(
      [] {
        auto* dialer = new BoundDialerController;
        // The shell swaps its tab body for the contact's page while the dialer shows one, and back when the
        // pane closes or the dialer goes with its account.
        QPointer<ShellNeighbours> shell(&ShellNeighbours::current());
        watch(&dialer->embeddedContact, dialer, [shell, dialer] {
          if (shell) shell->embeddedProfileOpen.set(dialer->isEmbeddedProfileOpen());
        });
        watch(&dialer->embeddedChat, dialer, [shell, dialer] {
          if (shell) shell->embeddedChatOpen.set(dialer->isEmbeddedChatOpen());
        });
        QObject::connect(dialer, &QObject::destroyed, [shell] {
          if (!shell) return;
          shell->embeddedProfileOpen.set(false);
          shell->embeddedChatOpen.set(false);
        });
        return static_cast<DialerController*>(dialer);
      },
      {}, RegistryScope::Account);
  r.put<TabHooks>(new DialerTabHooks, QStringLiteral("dialer"), RegistryScope::Process);
  r.put<HomeDialer>(new DialerHomePort, {}, RegistryScope::Process);
}

}  // namespace tolvane

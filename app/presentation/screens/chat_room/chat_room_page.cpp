#include "presentation/screens/chat_room/chat_room_page.h"

#include "presentation/navigation/navigator.h"
#include "core/registry.h"
#include "presentation/navigation/routes.h"
#include "presentation/screens/chat_room/chat_room_controller.h"
#include "presentation/screens/chat_room/chat_room_screen.h"
#include "presentation/screens/conversations/conversation_dialer.h"
#include "presentation/screens/nav/nav_controller.h"
#include "services/socket_manager.h"

#include <QPointer>

#include <memory>

namespace tolvane {
namespace {

// The room being opened: its binding registers the controller, then the page is built and recorded.
struct OpeningRoom {
  QString tag;
  std::shared_ptr<QPointer<QWidget>> page;
};
OpeningRoom& openingRoom() {
  static OpeningRoom room;
  return room;
}

QString nextRoomTag(qint64 chatId) {
  static int counter = 0;
  return QStringLiteral("chat-room-%1-%2").arg(chatId).arg(++counter);
}

}  // namespace

void defineChatRoomPage(Navigator& navigator) {
  navigator.define({.path = routePath(Routes::chatRoom),
                    .build =
                        [](const QVariant&) -> QWidget* {
                          OpeningRoom& room = openingRoom();
                          QWidget* page = buildChatRoomPage(Registry::instance().get<ChatRoomController>(room.tag));
                          *room.page = page;
                          return page;
                        },
                    .bind = [](const QVariant& arguments) -> std::function<void()> {
                      const ChatRoomArguments args = ChatRoomArguments::from(arguments);
                      const QString tag = nextRoomTag(args.chat.id);
                      auto page = std::make_shared<QPointer<QWidget>>();
                      openingRoom() = {.tag = tag, .page = page};
                      Registry::instance().put<ChatRoomController>(new ChatRoomController(args, SocketManager::instance()),
                                                                   tag);
                      return [tag, page] {
                        // The route's page goes later than its binding (deleted on the next turn of the loop) and
                        // may still take input or paint until then: the room closes now but lives as long as it.
                        ChatRoomController* controller = Registry::instance().take<ChatRoomController>(tag);
                        if (!controller) return;
                        controller->close();
                        if (QWidget* shown = page->data()) controller->setParent(shown);
                        else delete controller;
                      };
                    }});
}

void openTeamChatRoom(const TeamChatModel& chat, qint64 currentUserId) {
  const ChatRoomArguments arguments{.chat = chat, .currentUserId = currentUserId};
  // With the shell on top the room shows in its tab body, as a contact does, and the tab bar stays. A page
  // opened over the shell (a drawer page, a call) would hide that pane, so there the room gets its own page.
  if (Registry::instance().isCreated<NavController>() && currentRoute() == routePath(Routes::nav)) {
    if (ConversationDialer* dialer = ConversationDialer::find()) {
      dialer->openEmbeddedChat(arguments);
      return;
    }
  }
  goToDetail(Routes::chatRoom, arguments.toVariant());
}

}  // namespace tolvane

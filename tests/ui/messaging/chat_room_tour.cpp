/*
 * Builds team-chat rooms from made-up participants and messages and steps a window through their
 * states, naming each stop to the caller's callback. Every room gets its own socket manager,
 * controller and screen, which are gone before the next one opens, so no state passes between
 * them. The caller's settle function has to run after a change and before the stop that shows it.
 */
#include "messaging/chat_room_tour.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include "core/clock.h"
#include "presentation/screens/chat_room/chat_room_controller.h"
#include "presentation/screens/chat_room/chat_room_screen.h"
#include "presentation/widgets/chat_field/chat_attachment_drop_zone.h"
#include "services/socket_manager.h"

namespace tolvane::test {
namespace {

ChatParticipant member(qint64 id, const char* name, const char* extension) {
  ChatParticipant p;
  p.id = id * 10;
  p.participantId = id;
  p.participantType = QStringLiteral("user");
  p.active = true;
  p.user = ChatUser{.id = id, .name = QString::fromUtf8(name), .extensionRoute = QString::fromUtf8(extension)};
  return p;
}

const char* kLines[] = {"Morning! Standup moved to 9:30.", "Can you take the Acme call at 2?", "Sure, on it.",
                        "The new price list is on the shared drive, second folder from the top.", "Thanks!",
                        "Who has the keys to the demo room?", "I do, come by my desk.", "Lunch at noon?"};

template <typename Show>
void onWindow(QWidget& window, ChatRoomArguments args, const std::function<void()>& settle, Show show) {
  // A line of its own that opens nothing: the tour signs no account in.
  SocketManager sockets;
  ChatRoomController controller(std::move(args), sockets, ChatRoomPorts{});
  auto* screen = new ChatRoomScreen(controller, nullptr, &window);
  screen->setGeometry(window.rect());
  screen->show();
  screen->raise();
  settle();
  show(*screen);
  // The window is the screen's parent but outlives this call, while the controller the screen was
  // built on is a local. Deleting here makes the screen go before the controller, and the
  // controller before the sockets.
  delete screen;
  settle();
}

}  // namespace

QList<TeamChatMessage> chatHistory(qint64 chatId, int count, const QList<qint64>& senders) {
  QList<TeamChatMessage> out;
  const QDateTime now = Clock::current().now();
  // Counts down so the highest id comes first: with 300 messages, id 5299 is dated now and id 5000
  // is 299 * 120 = 35880 seconds older. A count of zero gives an empty list.
  for (int k = count - 1; k >= 0; --k) {
    TeamChatMessage m;
    m.id = 5000 + k;
    m.chatId = chatId;
    // Needs at least one sender, as the remainder by an empty list's size is undefined.
    m.senderId = senders[k % senders.size()];
    m.body = QString::fromUtf8(kLines[k % std::size(kLines)]);
    m.createdAt = DateTime::fromQDateTime(now.addSecs(-120LL * (count - 1 - k)));
    out.append(m);
  }
  return out;
}

TeamChatModel frontDeskGroup(int count) {
  TeamChatModel group;
  group.id = 42;
  group.isGroup = true;
  group.name = QStringLiteral("Front desk");
  group.chatParticipants = {member(1, "Ann Lee", "201"), member(303, "Dana Ortiz", "214"),
                            member(304, "Eli Brooks", "215")};
  group.chatMessages = chatHistory(group.id, count, {303, 1, 304});
  return group;
}

void tourChatRoom(QWidget& window, const std::function<void()>& settle, const std::function<void(const char* stop)>& stop) {
  TeamChatModel direct;
  direct.id = 41;
  direct.chatParticipants = {member(1, "Ann Lee", "201"), member(303, "Dana Ortiz", "214")};
  onWindow(window, {direct, 1}, settle, [&](ChatRoomScreen&) { stop("chat_room_empty"); });

  onWindow(window, {frontDeskGroup(300), 1}, settle, [&](ChatRoomScreen& screen) {
    stop("chat_room_history");
    screen.controller().openSearch();
    // The eight lines repeat through the history, so 37 of the 300 messages contain this phrase.
    screen.controller().onSearchChanged(QStringLiteral("demo room"));
    screen.searchField()->setText(QStringLiteral("demo room"));
    settle();
    stop("chat_room_search");
    screen.controller().closeSearch();
    settle();
    // A file held over the room, as a drag from the file manager brings it.
    QTemporaryDir folder;
    // The drag event keeps only a pointer to this data, so it has to outlive the event. The path
    // is merely composed; no such file is created.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(folder.filePath(QStringLiteral("floor-plan.pdf")))});
    QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(screen.dropZone(), &enter);
    settle();
    stop("chat_room_drop");
    // Ends the drag before the screen is deleted, so the drop zone gets a leave for its enter.
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(screen.dropZone(), &leave);
  });
}

}  // namespace tolvane::test

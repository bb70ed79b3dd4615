/*
 * Keeps the chat of one meeting. Incoming messages arrive in two forms, each with its own way of
 * finding the sender's name, and both end in appendRemoteChatMessage(), which also counts unread
 * ones. Sent messages are published first and added to the list only once that has worked.
 */
#include "presentation/screens/meeting_room/meeting_chat.h"

#include "core/exception/describe_exception.h"
#include "core/utils/app_logger.h"
#include "core/utils/toast_presenter.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/screens/meeting_room/meeting_room_controller.h"
#include "presentation/screens/meeting_room/meeting_room_outcome.h"
#include "services/account_session_service.h"
#include "services/meetings/meeting_room_tools.h"
#include "services/meetings/room_chat.h"

#include <QPointer>

namespace tolvane {

MeetingChat::MeetingChat(MeetingRoomController& room) : room_(room) {}

// Other topics and blank messages are ignored. The sender is shown by display name if found in the
// room, by the raw identity if not, and as a generic participant if no identity came.
void MeetingChat::onChatText(const QString& topic, const QString& body, const QString& senderIdentity) {
  if (topic != QLatin1String(kChatTopic)) return;
  const QString message = body.trimmed();
  if (message.isEmpty()) return;
  QString sender;
  if (senderIdentity.isEmpty()) {
    sender = textOf("participant");
  } else {
    sender = senderIdentity;
    for (const RoomParticipant& p : room_.participants()) {
      if (p.identity == senderIdentity) {
        sender = room_.displayName(p);
        break;
      }
    }
  }
  appendRemoteChatMessage(sender, message);
}

// Here the sender is looked up by sid. An unknown sid leaves the generic label instead of being
// shown itself.
void MeetingChat::onDataReceived(const QByteArray& payload, const QString& topic, const QString& participantSid) {
  const std::optional<QString> message = legacyChatMessage(payload, topic);
  if (!message) return;
  QString sender = textOf("participant");
  if (!participantSid.isEmpty()) {
    for (const RoomParticipant& p : room_.participants()) {
      if (p.sid == participantSid) {
        sender = room_.displayName(p);
        break;
      }
    }
  }
  appendRemoteChatMessage(sender, *message);
}

void MeetingChat::appendRemoteChatMessage(const QString& senderName, const QString& message) {
  chatMessages.append(MeetingChatMessage{.senderName = senderName, .text = message, .isMine = false});
  // Two messages with the chat closed take the count from 0 to 2, and markChatOpened() sets it
  // back to 0.
  if (!isChatOpen()) unreadChatCount.set(unreadChatCount() + 1);
}

void MeetingChat::markChatOpened() {
  isChatOpen.set(true);
  unreadChatCount.set(0);
}

void MeetingChat::markChatClosed() { isChatOpen.set(false); }

QCoro::Task<> MeetingChat::sendChatMessage(QString message) {
  const QString trimmed = message.trimmed();
  if (trimmed.isEmpty()) co_return;
  QPointer<MeetingChat> self(this);
  // The failure comes back as a value instead of being thrown, so the lifetime check below runs
  // before either outcome is handled.
  QCoro::Task<meeting_room::Caught> running = meeting_room::failureOf(MeetingRoomTools::instance().publishChat(trimmed));
  std::exception_ptr failure = (co_await std::move(running)).failure;
  if (!self) co_return;
  // A failed send is logged and shown as a toast, and the message does not enter the list.
  if (failure) {
    logWarning(meeting_room::logTag() + QStringLiteral("chat send ERROR ") + describeException(failure));
    ToastPresenter::current().error(textOf("Could not send message"));
    co_return;
  }
  // Looked up after sending. A missing user or a blank name falls back to the "you" label.
  const std::optional<UserModel> me = AccountSessionService::instance().activeUser();
  const QString name = me ? me->name.trimmed() : QString();
  chatMessages.append(
      MeetingChatMessage{.senderName = name.isEmpty() ? textOf("you") : name, .text = trimmed, .isMine = true});
}

}  // namespace tolvane

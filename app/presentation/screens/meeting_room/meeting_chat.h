#pragma once

// The in-meeting chat: the messages of this sitting, sent and received, and the count of those that came
// while the chat was closed.

#include "core/observable.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

namespace tolvane {

class MeetingRoomController;

// One line of the in-meeting chat; kept only for the life of the room's controller.
struct MeetingChatMessage {
  QString senderName;
  QString text;  // trimmed
  bool isMine = false;
  bool operator==(const MeetingChatMessage&) const = default;
};

class MeetingChat : public QObject {
  Q_OBJECT
 public:
  explicit MeetingChat(MeetingRoomController& room);

  ObservableList<MeetingChatMessage> chatMessages;
  Observable<int> unreadChatCount{0};
  Observable<bool> isChatOpen{false};

  void markChatOpened();
  void markChatClosed();
  QCoro::Task<> sendChatMessage(QString text);

  // What the room delivers: a text stream on a topic, and a data packet of the older chat form.
  void onChatText(const QString& topic, const QString& text, const QString& senderIdentity);
  void onDataReceived(const QByteArray& payload, const QString& topic, const QString& participantSid);

 private:
  void appendRemoteChatMessage(const QString& senderName, const QString& text);

  MeetingRoomController& room_;
};

}  // namespace tolvane

#pragma once

// The home lists kept current between full loads: the realtime socket's events for the active account, the
// read marks other screens report, and the previews of what this client sent. It changes the lists its
// owner holds; an event about a conversation a list does not hold yet has the owner read that list again.

#include "models/cdr_model.h"
#include "models/fax_conversation_model.h"
#include "models/fax_message_model.h"
#include "models/team_chat_model.h"
#include "models/voicemail_model.h"
#include "presentation/screens/home/home_tabs.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>

#include <optional>

namespace tolvane {

class SocketManager;

// What the live updates need of the lists' owner.
class HomeLists {
 public:
  enum class List { TeamChats, Sms, Faxes };

  virtual HomeSources& mutableSources() = 0;
  virtual std::optional<qint64> currentUserId() const = 0;
  // The tabs and unread totals built again from the lists.
  virtual void rebuildTabs() = 0;
  // One list read again from the server; the tabs are not rebuilt.
  virtual QCoro::Task<> reload(List list) = 0;
  // Every list read again and the tabs rebuilt: what the server sent while the line was down never comes.
  virtual QCoro::Task<> reloadAll() = 0;

 protected:
  ~HomeLists() = default;
};

class HomeLiveUpdates : public QObject {
  Q_OBJECT
 public:
  HomeLiveUpdates(SocketManager& sockets, HomeLists& lists);
  ~HomeLiveUpdates() override;

  // The socket's and the notification feeds' listeners, for the active account only.
  void listen();
  void stopListening();

  void markSmsConversationAsRead(qint64 conversationId, std::optional<qint64> userId);
  void markTeamChatAsRead(qint64 chatId, std::optional<qint64> userId);
  void markFaxAsRead(qint64 conversationId);
  void applyOutgoingTeamChatPreview(const TeamChatMessage& message);
  void applyOutgoingSmsPreview(const TeamChatMessage& message);
  QCoro::Task<> markVoicemailReadById(qint64 voicemailId);
  int readMarksInFlight() const { return readMarksInFlight_; }
  void applyVoicemailMedia(qint64 voicemailId, const VoicemailMedia& media);
  void applyVoicemailReadLocally(std::optional<qint64> id, const QString& phoneNumber);
  void applyPatchedCdrs(const QList<CdrModel>& records);

  QCoro::Task<> handleIncomingTeamChat(qint64 accountUserId, std::optional<TeamChatMessage> message);
  QCoro::Task<> handleIncomingSms(qint64 accountUserId, std::optional<TeamChatMessage> message);
  void handleIncomingCdr(const std::optional<CdrModel>& record);
  void handleIncomingVoicemail(const std::optional<VoicemailModel>& voicemail);
  QCoro::Task<> handleIncomingFax(qint64 accountUserId, std::optional<FaxSocketEvent> event);

  // Fax conversations read here while the server may still count them unread; a full load keeps them read.
  const QSet<qint64>& readFaxChatIds() const { return readFaxChatIds_; }
  QList<FaxConversation> mergeFetchedFaxes(const QList<FaxConversation>& fetched, const QList<FaxConversation>& shown);
  void forgetReadMarks() { readFaxChatIds_.clear(); }

 private:
  QCoro::Task<> handleIncomingMessage(HomeLists::List list, qint64 accountUserId,
                                      std::optional<TeamChatMessage> message);

  SocketManager& sockets_;
  HomeLists& lists_;
  QSet<qint64> readFaxChatIds_;
  int readMarksInFlight_ = 0;
  bool listening_ = false;
};

}  // namespace tolvane

#pragma once

// The dialer as the conversation screens below it reach it. The dialer embeds their pages in the shell's tab
// body, so they cannot include it; it holds the caller-id line they follow, places their calls, shows a chat
// or a contact in its pane, keeps the recent activity they mark read and fills the side panel beside their
// lists. `DialerController` implements it and names itself here when the program loads.

#include "core/observable.h"
#include "models/contact_model.h"
#include "models/did_model.h"
#include "models/team_chat_model.h"
#include "presentation/screens/conversations/chat_room_arguments.h"

#include <QCoro/QCoroTask>

#include <optional>

class QWidget;

namespace tolvane {

class ConversationDialer {
 public:
  // The dialer: built as the registry builds it when `build`, else only one already built; null without one.
  using Finder = ConversationDialer* (*)(bool build);

  virtual ~ConversationDialer() = default;
  static void setFinder(Finder finder);
  // The registered dialer, built on first use; null while none is registered.
  static ConversationDialer* find();
  // The dialer only once built: read marks and previews do not build it.
  static ConversationDialer* built();

  virtual Observable<std::optional<DidModel>>& selectedLine() = 0;
  virtual QCoro::Task<> selectDid(DidModel line) = 0;
  virtual QCoro::Task<> dialNumber(QString number) = 0;
  virtual void openEmbeddedProfile(const ContactModel& contact, bool focusComposer) = 0;
  virtual void openEmbeddedChat(const ChatRoomArguments& arguments) = 0;
  virtual void markTeamChatReadInActivity(qint64 chatId, std::optional<qint64> userId) = 0;
  virtual void markSmsReadInActivity(qint64 chatId, std::optional<qint64> userId) = 0;
  virtual void showOutgoingSmsInActivity(const TeamChatMessage& message) = 0;
  virtual void reloadActivity() = 0;
  // The recent-activity side panel, owned by whoever takes it.
  virtual QWidget* makeActivitySidebar() = 0;
};

}  // namespace tolvane

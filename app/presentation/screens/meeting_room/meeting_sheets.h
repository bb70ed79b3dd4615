#pragma once

// The meeting room's three bottom sheets, each shown over the room for the route's controller and finished
// when it closes: the chat (which counts as open exactly while it shows), the participants with the host's
// tools, and the invite link.

#include <QCoro/QCoroTask>

namespace tolvane {

class MeetingRoomController;
class MeetingChatSheet;
class MeetingInviteSheet;
class MeetingParticipantsSheet;

struct MeetingSheets {
  static QCoro::Task<> showChat(MeetingRoomController& controller);
  static QCoro::Task<> showParticipants(MeetingRoomController& controller);
  static QCoro::Task<> showInvite(MeetingRoomController& controller);

  // Closes whichever of the three is open.
  static void closeAll();

  // The sheets open now, for the screens' tests.
  static MeetingChatSheet* openChat();
  static MeetingParticipantsSheet* openParticipants();
  static MeetingInviteSheet* openInvite();
};

}  // namespace tolvane

/*
 * Builds each of the room's bottom sheets, shows it on the main overlay and suspends the calling
 * coroutine until that sheet closes. Room state flows one way: a change in the controller's
 * observables copies fresh values into the sheet, and presses travel back through callbacks that
 * hold a QPointer to the controller. The sheets and their handles live in function-local statics,
 * so closeAll and the accessors reach them without an instance. A show function records its sheet,
 * ties it to the controller's destruction and remembers the handle before it waits.
 */
#include "presentation/screens/meeting_room/meeting_sheets.h"

#include "presentation/navigation/overlay.h"
#include "core/observable.h"
#include "presentation/screens/meeting_room/meeting_room_controller.h"
#include "presentation/screens/meeting_room/meeting_sheet_views.h"
#include "presentation/screens/meeting_room/meeting_stage_layout.h"

#include <QPointer>

#include <algorithm>
#include <memory>
#include <utility>

namespace tolvane {
namespace {

// The QPointer turns null when the widget is destroyed, so the accessor yields null afterwards
// instead of a dangling pointer.
QPointer<MeetingChatSheet>& chatSheet() {
  static QPointer<MeetingChatSheet> sheet;
  return sheet;
}
QPointer<MeetingParticipantsSheet>& participantsSheet() {
  static QPointer<MeetingParticipantsSheet> sheet;
  return sheet;
}
QPointer<MeetingInviteSheet>& inviteSheet() {
  static QPointer<MeetingInviteSheet> sheet;
  return sheet;
}

QList<OverlayHandle>& openHandles() {
  static QList<OverlayHandle> handles;
  return handles;
}

void remember(const OverlayHandle& handle) {
  QList<OverlayHandle>& handles = openHandles();
  // Closed handles are dropped only here, when another sheet is shown. That keeps the list from
  // growing with each opening, but it can hold closed ones in between.
  handles.erase(std::remove_if(handles.begin(), handles.end(), [](const OverlayHandle& h) { return !h.isOpen(); }),
                handles.end());
  handles << handle;
}

// A sheet goes with the room's controller.
void closeWithController(MeetingRoomController& controller, const OverlayHandle& sheet) {
  // The sheet's content is the context object, so the connection ends with it when the sheet goes
  // before the room does.
  QObject::connect(&controller, &QObject::destroyed, sheet.content(), [sheet] { sheet.close(); });
}

// The parameters are taken by value so that the coroutine frame owns them while the send is
// suspended. If the controller is already gone, the text is dropped without an error.
QCoro::Task<> sendThrough(QPointer<MeetingRoomController> controller, QString text) {
  if (!controller) co_return;
  co_await controller->chat().sendChatMessage(text);
}

// Nothing is awaited; co_return makes this a coroutine, since the sheet's Copy type has to return
// a task.
QCoro::Task<> copyThrough(QPointer<MeetingRoomController> controller) {
  if (controller) controller->copyInviteLink();
  co_return;
}

QList<MeetingChatLine> chatLines(const MeetingRoomController& controller) {
  QList<MeetingChatLine> lines;
  for (const MeetingChatMessage& m : controller.chat().chatMessages.value()) lines << MeetingChatLine{m.senderName, m.text, m.isMine};
  return lines;
}

MeetingParticipantsState participantsState(const MeetingRoomController& controller) {
  MeetingParticipantsState state;
  for (const RoomParticipant& p : controller.participants()) {
    state.rows << MeetingParticipantRow{.participant = p,
                                        .name = controller.displayName(p),
                                        .isLocal = controller.isLocalParticipant(p),
                                        .micMuted = stage_layout::isMuted(p),
                                        .cameraOn = stage_layout::hasCameraOn(p),
                                        .canModerate = controller.host().canModerate(p),
                                        .hasActiveMic = controller.host().hasActiveMic(p),
                                        .hasActiveCamera = controller.host().hasActiveCamera(p)};
  }
  state.host = controller.isHost();
  state.waiting = controller.host().waitingParticipants.value();
  state.admittingIdentity = controller.host().admittingIdentity();
  state.moderatingIdentity = controller.host().moderatingIdentity();
  return state;
}

void moderate(QPointer<MeetingRoomController> controller, const RoomParticipant& participant, HostParticipantAction action) {
  if (!controller) return;
  // There is no default: a new action does nothing until it gets a case here.
  switch (action) {
    case HostParticipantAction::Mute:
      controller->host().muteParticipant(participant);
      break;
    case HostParticipantAction::DisableVideo:
      controller->host().disableParticipantVideo(participant);
      break;
    case HostParticipantAction::Remove:
      controller->host().removeParticipant(participant);
      break;
  }
}

}  // namespace

void MeetingSheets::closeAll() {
  // The shared list is emptied before the first close, so code that runs during a close and
  // touches the list can't disturb this loop.
  const QList<OverlayHandle> handles = std::exchange(openHandles(), {});
  for (const OverlayHandle& h : handles) h.close();
}

MeetingChatSheet* MeetingSheets::openChat() { return chatSheet(); }
MeetingParticipantsSheet* MeetingSheets::openParticipants() { return participantsSheet(); }
MeetingInviteSheet* MeetingSheets::openInvite() { return inviteSheet(); }

QCoro::Task<> MeetingSheets::showChat(MeetingRoomController& controller) {
  QPointer<MeetingRoomController> guard(&controller);
  // Runs before the overlay check and is paired with markChatClosed outside the if, so the chat
  // doesn't stay marked open when there is no overlay.
  controller.chat().markChatOpened();
  Overlay* overlay = Overlay::main();
  if (overlay) {
    auto* sheet = new MeetingChatSheet([guard](QString text) { return sendThrough(guard, text); });
    chatSheet() = sheet;
    const OverlayHandle handle = overlay->showSheet(sheet);
    closeWithController(controller, handle);
    remember(handle);
    // runNow fills the sheet with the messages already there; later changes run the same lambda.
    watch(&controller.chat().chatMessages, sheet, [sheet, guard] {
      if (guard) sheet->setMessages(chatLines(*guard));
    }, /*runNow=*/true);
    co_await handle.closed();
  }
  // The controller may have been destroyed during the wait, which is itself one way the sheet
  // closes. The reference would then dangle, while the guard is null.
  if (guard) guard->chat().markChatClosed();
}

QCoro::Task<> MeetingSheets::showParticipants(MeetingRoomController& controller) {
  Overlay* overlay = Overlay::main();
  if (!overlay) co_return;
  QPointer<MeetingRoomController> guard(&controller);
  auto* sheet = new MeetingParticipantsSheet(
      {.admit = [guard](const WaitingParticipant& person) {
         if (guard) guard->host().admitWaitingParticipant(person);
       },
       .moderate = [guard](const RoomParticipant& p, HostParticipantAction action) { moderate(guard, p, action); }});
  participantsSheet() = sheet;
  const OverlayHandle handle = overlay->showSheet(sheet);
  closeWithController(controller, handle);
  remember(handle);
  auto refresh = [sheet, guard] {
    if (guard) sheet->setState(participantsState(*guard));
  };
  // Each source rebuilds the whole state. isLeaving is not copied into that state itself, yet a
  // change to it refreshes the rows too.
  for (const ObservableBase* source : std::initializer_list<const ObservableBase*>{
           &controller.participantsVersion, &controller.isHost, &controller.isLeaving, &controller.host().waitingParticipants,
           &controller.host().admittingIdentity, &controller.host().moderatingIdentity})
    watch(source, sheet, refresh);
  // The first fill, done once after all the sources are being watched.
  refresh();
  co_await handle.closed();
}

QCoro::Task<> MeetingSheets::showInvite(MeetingRoomController& controller) {
  Overlay* overlay = Overlay::main();
  if (!overlay) co_return;
  QPointer<MeetingRoomController> guard(&controller);
  // The close callback is needed to construct the sheet, but the handle exists only once the sheet
  // is shown. Both therefore share this one, which is filled in by showSheet's result.
  auto handle = std::make_shared<OverlayHandle>();
  auto* sheet = new MeetingInviteSheet(controller.inviteUrl(), [guard] { return copyThrough(guard); },
                                       [handle] { handle->close(); });
  inviteSheet() = sheet;
  *handle = overlay->showSheet(sheet);
  closeWithController(controller, *handle);
  remember(*handle);
  // The wait uses a copy held in the coroutine frame, apart from the handle shared with the close
  // callback.
  const OverlayHandle shown = *handle;
  co_await shown.closed();
}

}  // namespace tolvane

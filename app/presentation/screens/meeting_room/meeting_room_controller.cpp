#include "presentation/screens/meeting_room/meeting_room_controller.h"

#include "core/locales/translate.h"

namespace tolvane {

// The operations are filled in by the following commits; the header is what the screens build on.

MeetingRoomController::MeetingRoomController(LiveKitMeetingService& service) : service_(service) {}
MeetingRoomController::~MeetingRoomController() = default;

QVector<RoomParticipant> MeetingRoomController::participants() const {
  QVector<RoomParticipant> out;
  MediaRoom* r = room();
  if (!r) return out;
  const RoomParticipant local = r->localParticipant();
  if (!local.sid.isEmpty()) out.append(local);
  out.append(r->remoteParticipants());
  return out;
}
int MeetingRoomController::participantCount() const { return int(participants().size()); }
QString MeetingRoomController::displayName(const RoomParticipant& participant) const {
  if (!participant.name.trimmed().isEmpty()) return participant.name.trimmed();
  if (!participant.identity.trimmed().isEmpty()) return participant.identity.trimmed();
  return translate(QStringLiteral("participant"));
}
bool MeetingRoomController::isLocalParticipant(const RoomParticipant& participant) const {
  MediaRoom* r = room();
  return r && !participant.sid.isEmpty() && r->localParticipant().sid == participant.sid;
}
QString MeetingRoomController::meetingTitle() const { return translate(QStringLiteral("instantMeetingTitle")); }
QString MeetingRoomController::meetBrandSubtitle() const { return translate(QStringLiteral("tolvaneMeet")); }
QString MeetingRoomController::inviteUrl() const { return {}; }
std::optional<RoomParticipant> MeetingRoomController::resolveSpotlight(const QVector<RoomParticipant>& list) const {
  if (list.isEmpty()) return std::nullopt;
  return list.first();
}
QCoro::Task<> MeetingRoomController::toggleMicrophone() { co_return; }
QCoro::Task<> MeetingRoomController::toggleCamera() { co_return; }
void MeetingRoomController::markChatOpened() {
  isChatOpen.set(true);
  unreadChatCount.set(0);
}
void MeetingRoomController::markChatClosed() { isChatOpen.set(false); }
QCoro::Task<> MeetingRoomController::sendChatMessage(QString) { co_return; }
void MeetingRoomController::setLayoutMode(MeetingLayoutMode mode) { layoutMode.set(mode); }
void MeetingRoomController::setSpotlightParticipant(const RoomParticipant& participant) {
  spotlightSid.set(participant.sid);
  if (layoutMode() == MeetingLayoutMode::Auto) layoutMode.set(MeetingLayoutMode::Spotlight);
}
void MeetingRoomController::copyInviteLink() {}
QCoro::Task<> MeetingRoomController::leaveMeeting() { co_return; }
QCoro::Task<> MeetingRoomController::endMeetingForEveryone() { co_return; }
QCoro::Task<> MeetingRoomController::confirmLeaveFromBack() { co_return; }
void MeetingRoomController::closeEndedMeeting() {}
QCoro::Task<> MeetingRoomController::refreshWaitingParticipants() { co_return; }
QCoro::Task<> MeetingRoomController::admitWaitingParticipant(WaitingParticipant) { co_return; }
bool MeetingRoomController::canModerate(const RoomParticipant&) const { return false; }
bool MeetingRoomController::hasActiveCamera(const RoomParticipant&) const { return false; }
bool MeetingRoomController::hasActiveMic(const RoomParticipant&) const { return false; }
QCoro::Task<> MeetingRoomController::muteParticipant(RoomParticipant) { co_return; }
QCoro::Task<> MeetingRoomController::disableParticipantVideo(RoomParticipant) { co_return; }
QCoro::Task<> MeetingRoomController::removeParticipant(RoomParticipant) { co_return; }
QCoro::Task<> MeetingRoomController::toggleRecording() { co_return; }
QCoro::Task<> MeetingRoomController::toggleScreenShare() { co_return; }

}  // namespace tolvane

/*
 * Attaches to the room the meeting service already holds, relays its signals to the parts and
 * turns its changes into a growing counter. The constructor stores the room and copies its current
 * state, then subscribes, and starts the host's waiting-room work last. Subscriptions are kept in
 * two groups, one for room changes and chat text and one for the other events, so each can be let
 * go on its own. The destructor drops both.
 */
#include "presentation/screens/meeting_room/meeting_room_controller.h"

#include "core/utils/toast_presenter.h"
#include "data_sources/api_constants.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/navigation/routes.h"
#include "services/meetings/livekit_meeting_service.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tolvane {

MeetingRoomController::MeetingRoomController(LiveKitMeetingService& service) : service_(service) { onInit(); }

MeetingRoomController::~MeetingRoomController() {
  // Closing: nothing of this controller runs any more; a room still held goes without waiting for it.
  host_.cancelWaitingPoll();
  ending_.cancelAutoClose();
  stopListening();
  dropEvents();
  if (service_.room() && !isLeaving()) {
    // A destructor cannot co_await, so the disconnect is started and its task dropped. Once
    // isLeaving is set, no second disconnect is started from here.
    [[maybe_unused]] auto leaving = service_.disconnect();
  }
}

void MeetingRoomController::onInit() {
  MediaRoom* current = service_.room();
  if (!current) {
    // Queued because this runs inside the constructor: the toast and the navigation wait for the
    // event loop. With this controller as the context, the call is dropped if the controller is
    // destroyed first.
    QMetaObject::invokeMethod(
        this,
        [] {
          ToastPresenter::current().error(textOf("meetingNotConnected"));
          goBack();
        },
        Qt::QueuedConnection);
    return;
  }
  room.set(current);
  media_.syncMediaFlags();
  // A recording already under way is copied in directly; passing it through
  // onRecordingStatusChanged would show a "started" toast on entry.
  recording_.isRecording.set(current->isRecording());
  listenTo(current);

  MediaRoom* r = current;
  // The handles are kept because some receivers are the parts and not this controller, so
  // dropEvents has to cut them one by one.
  eventsListener_ = {
      connect(r, &MediaRoom::participantConnected, this, [this] { bumpParticipants(); }),
      connect(r, &MediaRoom::participantDisconnected, this, [this] { bumpParticipants(); }),
      connect(r, &MediaRoom::trackPublished, this, [this] { bumpParticipants(); }),
      connect(r, &MediaRoom::trackUnpublished, this, [this] { bumpParticipants(); }),
      connect(r, &MediaRoom::trackSubscribed, this, [this] { bumpParticipants(); }),
      connect(r, &MediaRoom::trackUnsubscribed, this, [this] { bumpParticipants(); }),
      connect(r, &MediaRoom::localTrackPublished, this, [this] { bumpParticipants(); }),
      connect(r, &MediaRoom::localTrackUnpublished, this, [this] { bumpParticipants(); }),
      connect(r, &MediaRoom::trackMuteChanged, this, [this] { onRoomChanged(); }),
      connect(r, &MediaRoom::dataReceived, &chat_, &MeetingChat::onDataReceived),
      connect(r, &MediaRoom::recordingChanged, &recording_, &MeetingRecording::onRecordingStatusChanged),
      connect(r, &MediaRoom::disconnected, &ending_, &MeetingEnding::onRoomDisconnected),
  };
  // Participants already in the room were there before the connections were made, so one bump here
  // covers them.
  bumpParticipants();
  [[maybe_unused]] auto bootstrap = host_.bootstrapHostWaitingRoom();
}

void MeetingRoomController::listenTo(MediaRoom* mediaRoom) {
  listened_ = mediaRoom;
  roomChanged_ = connect(mediaRoom, &MediaRoom::changed, this, &MeetingRoomController::onRoomChanged);
  // The chat's text streams: one handler for the topic, whatever an earlier listener left behind.
  QObject::disconnect(chatHandler_);
  chatHandler_ = connect(mediaRoom, &MediaRoom::textReceived, &chat_, &MeetingChat::onChatText);
}

// Disconnecting a handle that has already ended does nothing, so this can run again from the
// destructor after an earlier call.
void MeetingRoomController::stopListening() {
  QObject::disconnect(roomChanged_);
  QObject::disconnect(chatHandler_);
  listened_.clear();
}

void MeetingRoomController::dropEvents() {
  for (const auto& c : eventsListener_) QObject::disconnect(c);
  eventsListener_.clear();
}

void MeetingRoomController::onRoomChanged() {
  media_.syncMediaFlags();
  bumpParticipants();
}

// Readers need only notice that the number differs: 4 becomes 5 even when the list of participants
// is unchanged, as after a mute.
void MeetingRoomController::bumpParticipants() { participantsVersion.set(participantsVersion() + 1); }

QVector<RoomParticipant> MeetingRoomController::participants() const {
  QVector<RoomParticipant> out;
  MediaRoom* r = room();
  if (!r) return out;
  const RoomParticipant local = r->localParticipant();
  // An empty sid means the local participant has not joined yet. With two remote participants the
  // list then holds 2 entries, and 3 once the sid is set.
  if (!local.sid.isEmpty()) out.append(local);
  out.append(r->remoteParticipants());
  return out;
}

int MeetingRoomController::participantCount() const { return int(participants().size()); }

QString MeetingRoomController::displayName(const RoomParticipant& participant) const {
  // Blank text counts as missing: a name of two spaces falls through to the identity.
  const QString name = participant.name.trimmed();
  if (!name.isEmpty()) return name;
  const QString identity = participant.identity.trimmed();
  if (!identity.isEmpty()) return identity;
  return textOf("participant");
}

bool MeetingRoomController::isLocalParticipant(const RoomParticipant& participant) const {
  MediaRoom* r = room();
  // The empty-sid test is needed because a participant without a sid would otherwise match a local
  // one that has none yet either.
  return r && !participant.sid.isEmpty() && r->localParticipant().sid == participant.sid;
}

QString MeetingRoomController::meetingTitle() const {
  const auto& session = service_.session();
  const QString title = session ? session->title.trimmed() : QString();
  return title.isEmpty() ? textOf("instantMeetingTitle") : title;
}

QString MeetingRoomController::meetBrandSubtitle() const { return textOf("tolvaneMeet"); }

QString MeetingRoomController::inviteUrl() const {
  const auto& session = service_.session();
  if (!session) return {};
  const QString link = session->meetUrl.trimmed();
  if (!link.isEmpty()) return link;
  const QString slug = session->slug.trimmed();
  if (!slug.isEmpty()) return ApiConstants::meetPublicUrl(slug);
  return {};
}

void MeetingRoomController::copyInviteLink() {
  const QString link = inviteUrl();
  if (link.isEmpty()) {
    ToastPresenter::current().error(textOf("inviteLinkUnavailable"));
    return;
  }
  QGuiApplication::clipboard()->setText(link);
  ToastPresenter::current().success(textOf("linkCopied"));
}

// Empty both without a session and when the session carries no id, so callers have a single case
// to check.
std::optional<qint64> MeetingRoomController::meetingId() const {
  const auto& session = service_.session();
  return session ? session->meetingId : std::nullopt;
}

}  // namespace tolvane

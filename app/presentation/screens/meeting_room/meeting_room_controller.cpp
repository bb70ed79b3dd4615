#include "presentation/screens/meeting_room/meeting_room_controller.h"

#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/navigation/overlay.h"
#include "presentation/navigation/routes.h"
#include "core/utils/app_logger.h"
#include "core/utils/toast_presenter.h"
#include "data_sources/api_constants.h"
#include "presentation/screens/meeting_room/screen_share_picker.h"
#include "presentation/screens/meetings/meeting_dialogs.h"
#include "services/account_session_service.h"
#include "services/meetings/room_chat.h"
#include "services/meetings/livekit_meeting_service.h"
#include "services/meetings/meeting_room_tools.h"
#include "services/meetings/meetings_service.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tolvane {
namespace {

const QString kTag = QStringLiteral("[MeetingRoom] ");
constexpr qint64 kWaitingPollMs = 3'000;
constexpr qint64 kAutoCloseMs = 5'000;
// Lets the track releases and the last chat packets leave before the connection goes.
constexpr qint64 kTeardownPauseMs = 250;
// A camera switched off is released asynchronously; the tiles are rebuilt once it is gone.
constexpr qint64 kCameraReleaseMs = 100;

ToastPresenter& toast() { return ToastPresenter::current(); }

std::optional<MeetingEndReason> endReasonFor(RoomLeaveReason reason) {
  switch (reason) {
    case RoomLeaveReason::RoomDeleted:
    case RoomLeaveReason::RoomClosed:
    case RoomLeaveReason::ServerShutdown:
      return MeetingEndReason::Ended;
    case RoomLeaveReason::ParticipantRemoved:
      return MeetingEndReason::Removed;
    default:
      return std::nullopt;
  }
}

// What became of an awaited operation: its failure, or none when it went through. (A task cannot hand over
// a bare exception_ptr: its promise keeps one of its own for the task's failure.)
struct Caught {
  std::exception_ptr failure;
};

QCoro::Task<Caught> failureOf(QCoro::Task<> work) {
  Caught caught;
  try {
    co_await std::move(work);
  } catch (...) {
    caught.failure = std::current_exception();
  }
  co_return caught;
}

// Awaits one switch of the user's own microphone or camera; a failure is logged under `device` and shown,
// unless the room's page has gone meanwhile. Whether the switch went through and the page still stands.
QCoro::Task<bool> switchedOwnMedia(QPointer<QObject> page, QCoro::Task<> change, const char* device) {
  std::exception_ptr failure = (co_await failureOf(std::move(change))).failure;
  if (!page) co_return false;
  if (failure) {
    logWarning(kTag + QLatin1String(device) + QStringLiteral(" ERROR ") + describeException(failure));
    toast().error(textOf("Something went wrong"));
    co_return false;
  }
  co_return true;
}

}  // namespace

MeetingRoomController::MeetingRoomController(LiveKitMeetingService& service) : service_(service) { onInit(); }

MeetingRoomController::~MeetingRoomController() {
  // Closing: nothing of this controller runs any more; a room still held goes without waiting for it.
  cancelWaitingPoll();
  autoCloseTimer_.reset();
  stopListening();
  for (const auto& c : eventsListener_) QObject::disconnect(c);
  eventsListener_.clear();
  if (service_.room() && !isLeaving()) {
    [[maybe_unused]] auto leaving = service_.disconnect();
  }
}

void MeetingRoomController::onInit() {
  MediaRoom* current = service_.room();
  if (!current) {
    QMetaObject::invokeMethod(
        this,
        [] {
          toast().error(textOf("meetingNotConnected"));
          goBack();
        },
        Qt::QueuedConnection);
    return;
  }
  room.set(current);
  syncMediaFlags();
  isRecording.set(current->isRecording());
  listenTo(current);

  MediaRoom* r = current;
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
      connect(r, &MediaRoom::dataReceived, this, &MeetingRoomController::onDataReceived),
      connect(r, &MediaRoom::recordingChanged, this, &MeetingRoomController::onRecordingStatusChanged),
      connect(r, &MediaRoom::disconnected, this, &MeetingRoomController::onRoomDisconnected),
  };
  bumpParticipants();
  [[maybe_unused]] auto bootstrap = bootstrapHostWaitingRoom();
}

void MeetingRoomController::listenTo(MediaRoom* mediaRoom) {
  listened_ = mediaRoom;
  roomChanged_ = connect(mediaRoom, &MediaRoom::changed, this, &MeetingRoomController::onRoomChanged);
  // The chat's text streams: one handler for the topic, whatever an earlier listener left behind.
  QObject::disconnect(chatHandler_);
  chatHandler_ = connect(mediaRoom, &MediaRoom::textReceived, this, &MeetingRoomController::onChatText);
}

void MeetingRoomController::stopListening() {
  QObject::disconnect(roomChanged_);
  QObject::disconnect(chatHandler_);
  listened_.clear();
}

void MeetingRoomController::syncMediaFlags() {
  MediaRoom* r = room();
  if (!r || r->localParticipant().sid.isEmpty()) return;
  isMicEnabled.set(r->isMicrophoneEnabled());
  isCameraEnabled.set(r->isCameraEnabled());
  isScreenSharing.set(r->isScreenShareEnabled());
}

void MeetingRoomController::onRoomChanged() {
  syncMediaFlags();
  bumpParticipants();
}

void MeetingRoomController::bumpParticipants() { participantsVersion.set(participantsVersion() + 1); }

// ---- read-only values ----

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
  const QString name = participant.name.trimmed();
  if (!name.isEmpty()) return name;
  const QString identity = participant.identity.trimmed();
  if (!identity.isEmpty()) return identity;
  return textOf("participant");
}

bool MeetingRoomController::isLocalParticipant(const RoomParticipant& participant) const {
  MediaRoom* r = room();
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

std::optional<RoomParticipant> MeetingRoomController::resolveSpotlight(const QVector<RoomParticipant>& list) const {
  if (list.isEmpty()) return std::nullopt;
  if (const auto& pinned = spotlightSid()) {
    for (const RoomParticipant& p : list)
      if (p.sid == *pinned) return p;
  }
  for (const RoomParticipant& p : list) {
    for (const TrackPublication& t : p.tracks)
      if (t.type == TrackKind::Video && t.source == TrackSource::ScreenShare && !t.muted) return p;
  }
  for (const RoomParticipant& p : list) {
    if (isLocalParticipant(p)) continue;
    for (const TrackPublication& t : p.tracks)
      if (t.source == TrackSource::Camera && !t.muted) return p;
  }
  for (const RoomParticipant& p : list)
    if (!isLocalParticipant(p)) return p;
  return list.first();
}

// ---- own media ----

QCoro::Task<> MeetingRoomController::toggleMicrophone() {
  const bool next = !isMicEnabled();
  QCoro::Task<bool> switching = switchedOwnMedia(this, service_.setMicrophoneEnabled(next), "microphone");
  if (!co_await std::move(switching)) co_return;
  isMicEnabled.set(next);
}

QCoro::Task<> MeetingRoomController::toggleCamera() {
  QPointer<MeetingRoomController> self(this);
  const bool next = !isCameraEnabled();
  QCoro::Task<bool> switching = switchedOwnMedia(this, service_.setCameraEnabled(next), "camera");
  if (!co_await std::move(switching)) co_return;
  isCameraEnabled.set(next);
  if (!next) {
    co_await delay(kCameraReleaseMs);
    if (!self) co_return;
  }
  bumpParticipants();
}

// ---- chat ----

void MeetingRoomController::onChatText(const QString& topic, const QString& body, const QString& senderIdentity) {
  if (topic != QLatin1String(kChatTopic)) return;
  const QString message = body.trimmed();
  if (message.isEmpty()) return;
  QString sender;
  if (senderIdentity.isEmpty()) {
    sender = textOf("participant");
  } else {
    sender = senderIdentity;
    for (const RoomParticipant& p : participants()) {
      if (p.identity == senderIdentity) {
        sender = displayName(p);
        break;
      }
    }
  }
  appendRemoteChatMessage(sender, message);
}

void MeetingRoomController::onDataReceived(const QByteArray& payload, const QString& topic,
                                           const QString& participantSid) {
  const std::optional<QString> message = legacyChatMessage(payload, topic);
  if (!message) return;
  QString sender = textOf("participant");
  if (!participantSid.isEmpty()) {
    for (const RoomParticipant& p : participants()) {
      if (p.sid == participantSid) {
        sender = displayName(p);
        break;
      }
    }
  }
  appendRemoteChatMessage(sender, *message);
}

void MeetingRoomController::appendRemoteChatMessage(const QString& senderName, const QString& message) {
  chatMessages.append(MeetingChatMessage{.senderName = senderName, .text = message, .isMine = false});
  if (!isChatOpen()) unreadChatCount.set(unreadChatCount() + 1);
}

void MeetingRoomController::markChatOpened() {
  isChatOpen.set(true);
  unreadChatCount.set(0);
}

void MeetingRoomController::markChatClosed() { isChatOpen.set(false); }

QCoro::Task<> MeetingRoomController::sendChatMessage(QString message) {
  const QString trimmed = message.trimmed();
  if (trimmed.isEmpty()) co_return;
  QPointer<MeetingRoomController> self(this);
  QCoro::Task<Caught> running = failureOf(MeetingRoomTools::instance().publishChat(trimmed));
  std::exception_ptr failure = (co_await std::move(running)).failure;
  if (!self) co_return;
  if (failure) {
    logWarning(kTag + QStringLiteral("chat send ERROR ") + describeException(failure));
    toast().error(textOf("Could not send message"));
    co_return;
  }
  const std::optional<UserModel> me = AccountSessionService::instance().activeUser();
  const QString name = me ? me->name.trimmed() : QString();
  chatMessages.append(
      MeetingChatMessage{.senderName = name.isEmpty() ? textOf("you") : name, .text = trimmed, .isMine = true});
}

// ---- layout ----

void MeetingRoomController::setLayoutMode(MeetingLayoutMode mode) { layoutMode.set(mode); }

void MeetingRoomController::setSpotlightParticipant(const RoomParticipant& participant) {
  spotlightSid.set(participant.sid);
  if (layoutMode() == MeetingLayoutMode::Auto) layoutMode.set(MeetingLayoutMode::Spotlight);
}

void MeetingRoomController::copyInviteLink() {
  const QString link = inviteUrl();
  if (link.isEmpty()) {
    toast().error(textOf("inviteLinkUnavailable"));
    return;
  }
  QGuiApplication::clipboard()->setText(link);
  toast().success(textOf("linkCopied"));
}

// ---- how the meeting ends ----

void MeetingRoomController::closeOverlayRoutes() {
  if (Overlay* overlay = Overlay::main()) overlay->closeAllButKept();
}

void MeetingRoomController::cancelWaitingPoll() { waitingPollTimer_.reset(); }

void MeetingRoomController::onRoomDisconnected(RoomLeaveReason reason) {
  if (isLeaving() || isEndingForEveryone()) return;
  isLeaving.set(true);
  logInfo(kTag + QStringLiteral("disconnected reason=") + roomLeaveReasonName(reason));
  const std::optional<MeetingEndReason> ended = endReasonFor(reason);
  closeOverlayRoutes();
  if (ended) endReason.set(*ended);
  [[maybe_unused]] auto finishing = finishAfterDisconnect(ended.has_value());
}

QCoro::Task<> MeetingRoomController::finishAfterDisconnect(bool withEndReason) {
  QPointer<MeetingRoomController> self(this);
  co_await teardownRoom();
  if (!self) co_return;
  if (!withEndReason) {
    toast().info(textOf("meetingEnded"));
    goBack();
    co_return;
  }
  if (!endedClosed_) startAutoClose();
}

void MeetingRoomController::startAutoClose() {
  autoCloseTimer_ = std::make_unique<ClockTimer>();
  autoCloseTimer_->start(kAutoCloseMs, [this] { closeEndedMeeting(); });
}

QCoro::Task<> MeetingRoomController::teardownRoom() {
  // The room goes even when the controller goes meanwhile: nothing of it is touched after the pause.
  LiveKitMeetingService& service = service_;
  cancelWaitingPoll();
  room.set(nullptr);
  stopListening();
  co_await delay(kTeardownPauseMs);
  QCoro::Task<Caught> running = failureOf(service.disconnect());
  std::exception_ptr failure = (co_await std::move(running)).failure;
  if (failure) logWarning(kTag + QStringLiteral("teardown disconnect ERROR ") + describeException(failure));
}

void MeetingRoomController::closeEndedMeeting() {
  if (endedClosed_) return;
  endedClosed_ = true;
  autoCloseTimer_.reset();
  closeOverlayRoutes();
  goBack();
}

QCoro::Task<> MeetingRoomController::leaveMeeting() {
  if (endReason()) {
    closeEndedMeeting();
    co_return;
  }
  if (isLeaving()) co_return;
  isLeaving.set(true);
  QPointer<MeetingRoomController> self(this);
  // Once leaving has begun the room goes, even when the controller goes meanwhile (closing leaves a
  // leaving room to this operation).
  LiveKitMeetingService& service = service_;
  const std::optional<qint64> id = meetingId();
  if (isHost() && isRecording() && !isEndingForEveryone() && id) {
    const qint64 meeting = *id;
    try {
      co_await MeetingsService::instance().setRecording(meeting, false);
    } catch (...) {
      // The meeting is being left either way; the server ends the recording with the room.
    }
  }
  if (self) {
    cancelWaitingPoll();
    room.set(nullptr);
    stopListening();
    for (const auto& c : eventsListener_) QObject::disconnect(c);
    eventsListener_.clear();
  }
  co_await delay(kTeardownPauseMs);
  QCoro::Task<Caught> running = failureOf(service.disconnect());
  std::exception_ptr failure = (co_await std::move(running)).failure;
  if (self) goBack();
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> MeetingRoomController::endMeetingForEveryone() {
  if (!isHost() || isLeaving() || isEndingForEveryone()) co_return;
  const std::optional<qint64> id = meetingId();
  if (!id) {
    toast().error(textOf("couldNotEndMeeting"));
    co_return;
  }
  QPointer<MeetingRoomController> self(this);
  const QString title = textOf("endMeeting");
  const QString question = textOf("endMeetingConfirm");
  const bool confirmed = co_await confirmMeetingAction(title, question, title);
  if (!confirmed || !self || isLeaving() || isEndingForEveryone()) co_return;
  isEndingForEveryone.set(true);
  const qint64 meeting = *id;
  QCoro::Task<Caught> running = failureOf(MeetingsService::instance().completeMeeting(meeting));
  std::exception_ptr failure = (co_await std::move(running)).failure;
  if (!self) co_return;
  if (!failure) {
    toast().success(textOf("meetingEndedForEveryone"));
    co_await leaveMeeting();
    co_return;
  }
  const std::optional<QString> message = dataMessage(failure);
  if (!message) logWarning(kTag + QStringLiteral("endMeeting ERROR ") + describeException(failure));
  toast().error(textOf("couldNotEndMeeting"), message.value_or(QString()));
  isEndingForEveryone.set(false);
  if (!service_.isConnected()) co_await leaveMeeting();
}

QCoro::Task<> MeetingRoomController::confirmLeaveFromBack() {
  if (endReason()) {
    closeEndedMeeting();
    co_return;
  }
  if (isLeaving() || isEndingForEveryone() || leaveDialogOpen_) co_return;
  leaveDialogOpen_ = true;
  QPointer<MeetingRoomController> self(this);
  const QString title = textOf("leaveMeetingTitle");
  const QString question = textOf("leaveMeetingConfirm");
  const QString leaveLabel = textOf("leaveMeeting");
  const QString stayLabel = textOf("stayInMeeting");
  const bool leave = co_await confirmMeetingAction(title, question, leaveLabel, stayLabel);
  if (!self) co_return;
  leaveDialogOpen_ = false;
  if (leave) co_await leaveMeeting();
}

std::optional<qint64> MeetingRoomController::meetingId() const {
  const auto& session = service_.session();
  return session ? session->meetingId : std::nullopt;
}

// ---- host tools ----

QCoro::Task<> MeetingRoomController::bootstrapHostWaitingRoom() {
  QPointer<MeetingRoomController> self(this);
  co_await service_.ensureSessionMetadata();
  if (!self) co_return;
  isHost.set(service_.isCurrentUserHost());
  if (!isHost()) co_return;
  co_await refreshWaitingParticipants();
  if (!self || !isHost() || isLeaving()) co_return;
  waitingPollTimer_ = std::make_unique<ClockTimer>();
  waitingPollTimer_->start(
      kWaitingPollMs, [this] { [[maybe_unused]] auto refreshing = refreshWaitingParticipants(); }, true);
}

QCoro::Task<> MeetingRoomController::refreshWaitingParticipants() {
  const std::optional<qint64> id = meetingId();
  if (!isHost() || isLeaving() || !id) co_return;
  QPointer<MeetingRoomController> self(this);
  const qint64 meeting = *id;
  QList<WaitingParticipant> waiting;
  std::exception_ptr failure;
  try {
    waiting = co_await MeetingsService::instance().listWaitingParticipants(meeting);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    logWarning(kTag + QStringLiteral("waiting list ERROR ") + describeException(failure));
    co_return;
  }
  waitingParticipants.set(waiting);
}

QCoro::Task<> MeetingRoomController::admitWaitingParticipant(WaitingParticipant entry) {
  // Only plain values cross the awaits (g++ 12 mishandles records held in a coroutine's frame).
  return admit(entry.identity(), entry.displayName());
}

QCoro::Task<> MeetingRoomController::admit(QString identity, QString name) {
  const std::optional<qint64> id = meetingId();
  if (!id || identity.isEmpty()) {
    toast().error(textOf("couldNotAdmitParticipant"));
    co_return;
  }
  if (admittingIdentity()) co_return;
  QPointer<MeetingRoomController> self(this);
  const qint64 meeting = *id;
  admittingIdentity.set(identity);
  QCoro::Task<Caught> running =
      failureOf(MeetingsService::instance().admitParticipant(identity, meeting));
  std::exception_ptr failure = (co_await std::move(running)).failure;
  if (!self) co_return;
  if (!failure) {
    waitingParticipants.removeIf([&identity](const WaitingParticipant& w) { return w.identity() == identity; });
    toast().success(textOf("admitted"), name);
  } else if (const std::optional<QString> message = dataMessage(failure)) {
    toast().error(textOf("couldNotAdmitParticipant"), *message);
  } else {
    logWarning(kTag + QStringLiteral("admit ERROR ") + describeException(failure));
    toast().error(textOf("couldNotAdmitParticipant"));
  }
  admittingIdentity.set(std::nullopt);
  co_await refreshWaitingParticipants();
}

bool MeetingRoomController::canModerate(const RoomParticipant& participant) const {
  if (!isHost() || isLeaving()) return false;
  MediaRoom* r = room();
  if (!r || participant.sid.isEmpty() || isLocalParticipant(participant)) return false;
  for (const RoomParticipant& remote : r->remoteParticipants())
    if (remote.sid == participant.sid) return true;
  return false;
}

std::optional<TrackPublication> MeetingRoomController::activePublication(const RoomParticipant& participant,
                                                                         TrackSource source) const {
  for (const TrackPublication& t : participant.tracks)
    if (t.source == source && !t.muted) return t;
  return std::nullopt;
}

bool MeetingRoomController::hasActiveCamera(const RoomParticipant& participant) const {
  return activePublication(participant, TrackSource::Camera).has_value();
}

bool MeetingRoomController::hasActiveMic(const RoomParticipant& participant) const {
  return activePublication(participant, TrackSource::Microphone).has_value();
}

// The toast after a failed room-service call: a DataException's own text as the message (unless it only
// repeats the title), anything else logged and shown as the title alone.
static void showModerationFailure(const std::exception_ptr& failure, const QString& title, const QString& logLine) {
  if (const std::optional<QString> message = dataMessage(failure)) {
    toast().error(title, *message == title ? QString() : *message);
    return;
  }
  logWarning(logLine + describeException(failure));
  toast().error(title);
}

QCoro::Task<> MeetingRoomController::removeParticipant(RoomParticipant participant) {
  if (!canModerate(participant) || moderatingIdentity()) return nothing();
  return remove(participant.identity, displayName(participant));
}

QCoro::Task<> MeetingRoomController::nothing() { co_return; }

QCoro::Task<> MeetingRoomController::remove(QString identity, QString name) {
  QPointer<MeetingRoomController> self(this);
  const QString question = textOf("removeParticipantConfirm") + QStringLiteral("\n\n") + name;
  const QString title = textOf("removeFromMeeting");
  const QString confirmLabel = textOf("remove");
  const bool confirmed = co_await confirmMeetingAction(title, question, confirmLabel);
  if (!confirmed || !self || isLeaving()) co_return;
  moderatingIdentity.set(identity);
  QCoro::Task<Caught> running = failureOf(MeetingRoomTools::instance().removeParticipant(identity));
  std::exception_ptr failure = (co_await std::move(running)).failure;
  if (!self) co_return;
  if (!failure)
    toast().success(textOf("participantRemoved"), name);
  else
    showModerationFailure(failure, textOf("couldNotRemoveParticipant"),
                          kTag + QStringLiteral("remove participant ERROR "));
  moderatingIdentity.set(std::nullopt);
}

QCoro::Task<> MeetingRoomController::muteParticipant(RoomParticipant participant) {
  return muteParticipantTrack(participant, TrackSource::Microphone, "couldNotMuteParticipant", "participantMuted");
}

QCoro::Task<> MeetingRoomController::disableParticipantVideo(RoomParticipant participant) {
  return muteParticipantTrack(participant, TrackSource::Camera, "couldNotTurnOffParticipantVideo",
                              "participantVideoTurnedOff");
}

QCoro::Task<> MeetingRoomController::muteParticipantTrack(const RoomParticipant& participant,
                                                          TrackSource source, const char* failureKey,
                                                          const char* successKey) {
  if (!canModerate(participant) || moderatingIdentity()) return nothing();
  const std::optional<TrackPublication> publication = activePublication(participant, source);
  if (!publication) return nothing();
  return muteTrack(participant.identity, publication->sid, displayName(participant), textOf(failureKey),
                   textOf(successKey));
}

QCoro::Task<> MeetingRoomController::muteTrack(QString identity, QString trackSid, QString name, QString failureText,
                                               QString successText) {
  QPointer<MeetingRoomController> self(this);
  moderatingIdentity.set(identity);
  QCoro::Task<Caught> running =
      failureOf(MeetingRoomTools::instance().mutePublishedTrack(failureText, identity, trackSid));
  std::exception_ptr failure = (co_await std::move(running)).failure;
  if (!self) co_return;
  if (!failure)
    toast().success(successText, name);
  else
    showModerationFailure(failure, failureText, kTag + QStringLiteral("mute participant ERROR "));
  moderatingIdentity.set(std::nullopt);
}

// ---- recording ----

bool MeetingRoomController::roomHasPublishedTrack() const {
  MediaRoom* r = room();
  if (!r) return false;
  if (!r->localParticipant().tracks.isEmpty()) return true;
  for (const RoomParticipant& p : r->remoteParticipants())
    if (!p.tracks.isEmpty()) return true;
  return false;
}

QCoro::Task<> MeetingRoomController::toggleRecording() {
  if (!isHost() || isLeaving() || isRecordingBusy()) co_return;
  const bool start = !isRecording();
  const QString failureText = textOf(start ? "couldNotStartRecording" : "couldNotStopRecording");
  const std::optional<qint64> id = meetingId();
  if (!id) {
    toast().error(failureText);
    co_return;
  }
  if (start && !roomHasPublishedTrack()) {
    toast().error(failureText, textOf("recordingNeedsMedia"));
    co_return;
  }
  QPointer<MeetingRoomController> self(this);
  const qint64 meeting = *id;
  isRecordingBusy.set(true);
  bool active = false;
  std::exception_ptr failure;
  try {
    active = co_await MeetingsService::instance().setRecording(meeting, start);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (!failure) {
    isRecording.set(active);
    toast().success(textOf(active ? "recordingStarted" : "recordingStopped"));
  } else if (const std::optional<QString> message = dataMessage(failure)) {
    toast().error(failureText, *message);
  } else {
    logWarning(kTag + QStringLiteral("recording ERROR ") + describeException(failure));
    toast().error(failureText);
  }
  isRecordingBusy.set(false);
}

void MeetingRoomController::onRecordingStatusChanged(bool active) {
  if (active == isRecording()) return;
  isRecording.set(active);
  if (!isLeaving()) toast().info(textOf(active ? "recordingStarted" : "recordingStopped"));
}

// ---- screen share ----

QCoro::Task<> MeetingRoomController::toggleScreenShare() {
  if (screenShareBusy_ || isLeaving()) co_return;
  screenShareBusy_ = true;
  QPointer<MeetingRoomController> self(this);
  const bool start = !isScreenSharing();
  MeetingRoomTools& tools = MeetingRoomTools::instance();
  QString sourceId;
  if (start) {
    if (!tools.ensureScreenCaptureAccess()) {
      toast().error(textOf("couldNotShareScreen"), textOf("screenRecordingPermissionHint"));
      screenShareBusy_ = false;
      co_return;
    }
    if (!Overlay::main()) {
      toast().error(textOf("couldNotShareScreen"));
      screenShareBusy_ = false;
      co_return;
    }
    auto picking = pickScreenShareSource();
    std::optional<QString> picked = co_await std::move(picking);
    if (!self) co_return;
    sourceId = picked.value_or(QString());
    if (sourceId.isEmpty()) {
      screenShareBusy_ = false;
      co_return;
    }
  }
  QCoro::Task<Caught> running =
      failureOf(tools.setScreenShareEnabled(start, sourceId.isEmpty() ? std::nullopt : std::optional(sourceId)));
  std::exception_ptr failure = (co_await std::move(running)).failure;
  if (!self) co_return;
  if (!failure) {
    MediaRoom* r = room();
    isScreenSharing.set(r && r->isScreenShareEnabled());
    bumpParticipants();
  } else {
    isScreenSharing.set(false);
    const QString hint = textOf("screenRecordingPermissionHint");
    if (const std::optional<QString> message = dataMessage(failure)) {
      if (*message != hint) toast().error(textOf("couldNotShareScreen"), *message);
    } else {
      const QString lowered = describeException(failure).toLower();
      bool permission = false;
      for (const char* word : {"declined", "permission", "tcc", "-3801", "not authorized"})
        permission = permission || lowered.contains(QLatin1String(word));
      logWarning(kTag + QStringLiteral("screen share ERROR ") + describeException(failure));
      if (permission)
        toast().error(textOf("couldNotShareScreen"), hint);
      else
        toast().error(textOf("couldNotShareScreen"));
    }
  }
  screenShareBusy_ = false;
}

}  // namespace tolvane

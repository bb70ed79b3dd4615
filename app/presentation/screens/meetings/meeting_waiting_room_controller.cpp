/*
 * Polls for the host's admission and moves the guest from the waiting room into the meeting.
 * onInit starts the timer, pollOnce asks the service, and an admitted answer goes to enterMeeting,
 * which connects and swaps the page. Leaving and closing can happen during any of these waits, so
 * the steps share the flags entering_, closed_, isJoining and isLeaving and read them again after
 * suspending. A QPointer tells a resumed coroutine whether the controller still exists.
 */
#include "presentation/screens/meetings/meeting_waiting_room_controller.h"

#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "presentation/navigation/navigator.h"
#include "presentation/navigation/routes.h"
#include "core/utils/app_logger.h"
#include "models/meeting_links.h"
#include "presentation/widgets/toast.h"
#include "services/meetings/livekit_meeting_service.h"
#include "services/meetings/meetings_service.h"

#include <QPointer>
#include <QVariantMap>

#include <exception>

namespace tolvane {
namespace {

// The gap between checks; the first one does not wait for it, since startPolling asks at once.
constexpr qint64 kPollIntervalMs = 2000;

QString couldNotJoin() { return translate(QStringLiteral("couldNotJoinMeeting")); }

// Decides what the guest sees: Waiting resumes polling without a message, Data shows the failure's
// own text, and Other logs the text and shows only the general message.
enum class EntryFailure { Waiting, Data, Other };

// What kind of failure ended an entry; a DataException's text and any other failure's description go to
// `text`.
EntryFailure classify(const std::exception_ptr& failure, QString& text) {
  // Rethrown only to test for the waiting room type. Anything else is swallowed here because the
  // helpers below work on the pointer itself, and `text` stays untouched for Waiting.
  try {
    std::rethrow_exception(failure);
  } catch (const WaitingRoomException&) {
    return EntryFailure::Waiting;
  } catch (...) {
  }
  text = describeException(failure);
  return isDataException(failure) ? EntryFailure::Data : EntryFailure::Other;
}

QString valueText(const QVariantMap& map, const QString& key) {
  const QVariant value = map.value(key);
  return value.isValid() && !value.isNull() ? value.toString() : QString();
}

}  // namespace

MeetingWaitingRoomController::MeetingWaitingRoomController(QString guestName_, QString linkOrSlug_, QString slug_,
                                                           std::optional<QString> passcode_, QString identity_,
                                                           QString joinProof_)
    : guestName(std::move(guestName_)), linkOrSlug(std::move(linkOrSlug_)), slug(std::move(slug_)),
      passcode(std::move(passcode_)), identity(std::move(identity_)), joinProof(std::move(joinProof_)) {}

MeetingWaitingRoomController::~MeetingWaitingRoomController() {
  // A controller already closed by its route must not run onClose again, or a second leave request
  // could go out.
  if (!closed_) onClose();
}

MeetingWaitingRoomController* MeetingWaitingRoomController::fromArgs(const QVariant& arguments) {
  if (arguments.canConvert<MeetingWaitingRoomArgs>() && arguments.userType() == qMetaTypeId<MeetingWaitingRoomArgs>()) {
    const auto args = arguments.value<MeetingWaitingRoomArgs>();
    return new MeetingWaitingRoomController(args.guestName, args.linkOrSlug, args.slug, args.passcode, args.identity,
                                            args.joinProof);
  }
  // The form that MeetingWaitingRoomArgs::toArguments produces, and so the one used by
  // ProgramMeetingJoiner::showWaitingRoom.
  if (arguments.typeId() == QMetaType::QVariantMap) {
    const QVariantMap map = arguments.toMap();
    QString link = valueText(map, QStringLiteral("linkOrSlug"));
    // The slug stands in only when the link key is absent; a key that is present with an empty
    // value stays empty.
    if (!map.contains(QStringLiteral("linkOrSlug"))) link = valueText(map, QStringLiteral("slug"));
    const QString name = map.contains(QStringLiteral("guestName")) ? valueText(map, QStringLiteral("guestName"))
                                                                   : QStringLiteral("Guest");
    const QVariant code = map.value(QStringLiteral("passcode"));
    // Only a real string counts as a passcode, including an empty one; a missing key or a value of
    // another type means none.
    const std::optional<QString> passcode =
        code.typeId() == QMetaType::QString ? std::optional<QString>(code.toString()) : std::nullopt;
    return new MeetingWaitingRoomController(name, link, valueText(map, QStringLiteral("slug")), passcode,
                                            valueText(map, QStringLiteral("identity")),
                                            valueText(map, QStringLiteral("joinProof")));
  }
  // Link and slug are both empty, which makes onInit report the failure and go back.
  return new MeetingWaitingRoomController(QStringLiteral("Guest"), QString(), QString());
}

QString MeetingWaitingRoomController::targetSlug() const {
  if (!slug.isEmpty()) return slug;
  const std::optional<MeetingLink> link = parseMeetingLink(linkOrSlug);
  return link ? link->slug : QString();
}

void MeetingWaitingRoomController::onInit() {
  if (!slug.isEmpty() || !linkOrSlug.isEmpty()) {
    startPolling();
    return;
  }
  Toast::error(couldNotJoin());
  goBackFromWaitingRoom();
}

void MeetingWaitingRoomController::startPolling() {
  pollOnce();
  // The timer's callback holds a guarded pointer, so a tick after the controller is gone does
  // nothing.
  QPointer<MeetingWaitingRoomController> self(this);
  pollTimer_.start(
      kPollIntervalMs,
      [self] {
        if (self) self->pollOnce();
      },
      true);
}

QCoro::Task<> MeetingWaitingRoomController::pollOnce() {
  // A tick is skipped while an entry or a leave is under way, so no new check competes with it.
  if (closed_ || entering_ || isJoining() || isLeaving()) co_return;
  const QString target = targetSlug();
  if (target.isEmpty()) co_return;
  QPointer<MeetingWaitingRoomController> self(this);
  bool admitted = false;
  bool hasSession = false;
  Json session;
  QString failure;
  try {
    // A failed check counts as still waiting: only the host's admission lets the guest go on.
    auto checking = MeetingsService::instance().checkAdmission(target, identity, joinProof, false);
    const MeetingAdmission answer = co_await std::move(checking);
    admitted = answer.admitted;
    if (answer.session) {
      hasSession = true;
      session = answer.session->value;
    }
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!failure.isEmpty()) {
    logError(QStringLiteral("[WaitingRoom] poll ERROR ") + failure, {.showStack = false});
    co_return;
  }
  // The pointer is tested first because the other flags are members and cannot be read once the
  // controller is deleted. A guest who left during the check is not pulled into the meeting.
  if (!self || closed_ || isLeaving() || !admitted) co_return;
  enterMeeting(hasSession, std::move(session));
}

QCoro::Task<> MeetingWaitingRoomController::enterMeeting(bool hasSession, Json sessionObject) {
  // Checks can overlap when an answer takes longer than the interval. The first admitted one sets
  // entering_ before any suspension, and a second one stops here.
  if (entering_ || isJoining()) co_return;
  entering_ = true;
  pollTimer_.stop();
  isJoining.set(true);
  QPointer<MeetingWaitingRoomController> self(this);
  // The service and the copies below live outside the controller, so the code after a wait can use
  // them even when the controller has been deleted.
  LiveKitMeetingService& service = LiveKitMeetingService::instance();
  const QString target = targetSlug();
  const QString link = linkOrSlug.isEmpty() ? slug : linkOrSlug;
  const QString name = guestName;
  const std::optional<QString> code = passcode;
  std::exception_ptr failure;
  try {
    // A session that came with the admission is connected directly, without a second join request.
    if (hasSession) {
      auto connecting = service.connectAdmitted(std::move(sessionObject), target);
      co_await std::move(connecting);
    } else {
      // Admitted without a session: the join again, now past the waiting room.
      auto joining = service.joinAndConnect(name, link, code, true);
      co_await std::move(joining);
    }
  } catch (...) {
    // Kept for handling after the catch block, since the cleanup needs co_await, which is not
    // allowed inside a handler.
    failure = std::current_exception();
  }
  if (!failure) {
    if (!self || self->closed_ || self->isLeaving()) {
      // The guest is gone or going: a room they no longer look at is left at once.
      co_await service.disconnect();
      co_return;
    }
    Navigator* navigator = Navigator::main();
    if (!navigator) co_return;
    // Replacing the page closes this controller: nothing of it is touched afterwards.
    const bool onTop = navigator->currentRoute() == routePath(Routes::meetingWaitingRoom);
    // Replacing puts the room where the waiting page was. When another page lies on top, replacing
    // would remove that one instead, so the room is pushed. entering_ stays true, which keeps
    // onClose from sending a leave request for a guest who is already in.
    const Completion room = onTop ? navigator->replace(routePath(Routes::meetingRoom))
                                  : navigator->push(routePath(Routes::meetingRoom));
    // Lets showWaitingRoom go on waiting until the room's page closes as well.
    noteMeetingRoomEntered(room);
    co_return;
  }
  QString text;
  const EntryFailure kind = classify(failure, text);
  if (kind == EntryFailure::Waiting) {
    // Held again: back to waiting, polling anew unless the guest is gone.
    if (!self) co_return;
    // Both flags must be cleared before startPolling, because its immediate check returns at once
    // while either is set.
    entering_ = false;
    isJoining.set(false);
    if (!closed_ && !pollTimer_.isActive()) startPolling();
    co_return;
  }
  if (kind == EntryFailure::Data) {
    Toast::error(couldNotJoin(), text);
  } else {
    logError(QStringLiteral("[WaitingRoom] enter ERROR ") + text, {.showStack = false});
    Toast::error(couldNotJoin());
  }
  // Ends whatever the failed attempt left connected before the page goes; this runs even when the
  // controller is already gone.
  co_await service.disconnect();
  if (self && !self->closed_) goBackFromWaitingRoom();
}

QCoro::Task<> MeetingWaitingRoomController::leaveWaitingRoom() {
  if (isLeaving()) co_return;
  // Set before the first wait, so a second press returns above and onClose, when the page goes,
  // does not send the leave request again.
  isLeaving.set(true);
  pollTimer_.stop();
  QPointer<MeetingWaitingRoomController> self(this);
  // Once an entry has begun, the waiting list is left alone and disconnecting is enough;
  // enterMeeting sees isLeaving when it resumes and disconnects a late connection too.
  if (!entering_) {
    auto leaving = MeetingsService::instance().leaveWaitingRoom(targetSlug(), identity, joinProof);
    co_await std::move(leaving);
  }
  auto disconnecting = LiveKitMeetingService::instance().disconnect();
  co_await std::move(disconnecting);
  if (self && !self->closed_) goBackFromWaitingRoom();
}

void MeetingWaitingRoomController::onClose() {
  if (!entering_ && !isLeaving()) {
    // Not waited for: the route is going, the request goes on its own.
    MeetingsService::instance().leaveWaitingRoom(targetSlug(), identity, joinProof);
  }
  // Set after the request above, and read by coroutines that resume later and by the destructor,
  // which then skips a second close.
  closed_ = true;
  pollTimer_.stop();
}

void MeetingWaitingRoomController::goBackFromWaitingRoom() {
  Navigator* navigator = Navigator::main();
  // The route check keeps a late call from closing a different page that has come to the top.
  // Being static, it needs nothing from a controller that back() may close.
  if (navigator && navigator->currentRoute() == routePath(Routes::meetingWaitingRoom)) navigator->back();
}

}  // namespace tolvane

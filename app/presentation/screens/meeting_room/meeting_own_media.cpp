/*
 * Switches the user's own microphone, camera and screen share, and keeps the three flags that
 * mirror them. Each toggle derives its target from the current flag, awaits the change and then
 * updates the flag. syncMediaFlags instead copies all three from the room. Microphone and camera
 * share one helper for errors, while screen sharing has its own path with a permission check, a
 * picker and a busy flag.
 */
#include "presentation/screens/meeting_room/meeting_own_media.h"

#include "core/clock.h"
#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/utils/app_logger.h"
#include "core/utils/toast_presenter.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/navigation/overlay.h"
#include "presentation/screens/meeting_room/meeting_room_controller.h"
#include "presentation/screens/meeting_room/meeting_room_outcome.h"
#include "presentation/screens/meeting_room/screen_share_picker.h"
#include "services/meetings/livekit_meeting_service.h"
#include "services/meetings/meeting_room_tools.h"

#include <QPointer>

namespace tolvane {
namespace {

// A camera switched off is released asynchronously; the tiles are rebuilt once it is gone.
constexpr qint64 kCameraReleaseMs = 100;

// Awaits one switch of the user's own microphone or camera; a failure is logged under `device` and shown,
// unless the room's page has gone meanwhile. Whether the switch went through and the page still stands.
QCoro::Task<bool> switchedOwnMedia(QPointer<QObject> page, QCoro::Task<> change, const char* device) {
  std::exception_ptr failure = (co_await meeting_room::failureOf(std::move(change))).failure;
  if (!page) co_return false;
  if (failure) {
    logWarning(meeting_room::logTag() + QLatin1String(device) + QStringLiteral(" ERROR ") + describeException(failure));
    ToastPresenter::current().error(textOf("Something went wrong"));
    co_return false;
  }
  co_return true;
}

}  // namespace

MeetingOwnMedia::MeetingOwnMedia(MeetingRoomController& room) : room_(room) {}

void MeetingOwnMedia::syncMediaFlags() {
  MediaRoom* r = room_.room();
  // Before the local participant has a sid the flags keep their values, so microphone and camera
  // still show their initial true.
  if (!r || r->localParticipant().sid.isEmpty()) return;
  isMicEnabled.set(r->isMicrophoneEnabled());
  isCameraEnabled.set(r->isCameraEnabled());
  isScreenSharing.set(r->isScreenShareEnabled());
}

QCoro::Task<> MeetingOwnMedia::toggleMicrophone() {
  const bool next = !isMicEnabled();
  QCoro::Task<bool> switching = switchedOwnMedia(this, room_.service().setMicrophoneEnabled(next), "microphone");
  // False covers both a failed switch and a destroyed page, so no member may be touched after it.
  // On failure the flag keeps its old value.
  if (!co_await std::move(switching)) co_return;
  isMicEnabled.set(next);
}

QCoro::Task<> MeetingOwnMedia::toggleCamera() {
  QPointer<MeetingOwnMedia> self(this);
  const bool next = !isCameraEnabled();
  QCoro::Task<bool> switching = switchedOwnMedia(this, room_.service().setCameraEnabled(next), "camera");
  if (!co_await std::move(switching)) co_return;
  isCameraEnabled.set(next);
  if (!next) {
    co_await delay(kCameraReleaseMs);
    // The delay is a second wait, which the helper's page check does not cover, hence the separate
    // pointer in this method.
    if (!self) co_return;
  }
  room_.bumpParticipants();
}

QCoro::Task<> MeetingOwnMedia::toggleScreenShare() {
  if (screenShareBusy_ || room_.isLeaving()) co_return;
  // Held through the picker as well as the request, so a second click can't open another picker.
  // Each early exit below has to clear it while the object exists, or sharing could not be toggled
  // again.
  screenShareBusy_ = true;
  QPointer<MeetingOwnMedia> self(this);
  const bool start = !isScreenSharing();
  MeetingRoomTools& tools = MeetingRoomTools::instance();
  QString sourceId;
  // Only starting needs capture access, a main overlay and a source; stopping goes straight to the
  // request with no source id.
  if (start) {
    if (!tools.ensureScreenCaptureAccess()) {
      ToastPresenter::current().error(textOf("couldNotShareScreen"), textOf("screenRecordingPermissionHint"));
      screenShareBusy_ = false;
      co_return;
    }
    if (!Overlay::main()) {
      ToastPresenter::current().error(textOf("couldNotShareScreen"));
      screenShareBusy_ = false;
      co_return;
    }
    auto picking = pickScreenShareSource();
    std::optional<QString> picked = co_await std::move(picking);
    if (!self) co_return;
    sourceId = picked.value_or(QString());
    // Closing the picker without a choice is not an error, so it ends without a toast.
    if (sourceId.isEmpty()) {
      screenShareBusy_ = false;
      co_return;
    }
  }
  QCoro::Task<meeting_room::Caught> running = meeting_room::failureOf(
      tools.setScreenShareEnabled(start, sourceId.isEmpty() ? std::nullopt : std::optional(sourceId)));
  std::exception_ptr failure = (co_await std::move(running)).failure;
  if (!self) co_return;
  if (!failure) {
    MediaRoom* r = room_.room();
    // Reads the result back from the room instead of assuming the requested state; with no room
    // left it counts as not sharing.
    isScreenSharing.set(r && r->isScreenShareEnabled());
    room_.bumpParticipants();
  } else {
    isScreenSharing.set(false);
    const QString hint = textOf("screenRecordingPermissionHint");
    if (const std::optional<QString> message = dataMessage(failure)) {
      if (*message != hint) ToastPresenter::current().error(textOf("couldNotShareScreen"), *message);
    } else {
      const QString lowered = describeException(failure).toLower();
      bool permission = false;
      // The text was lowercased, so the words here must be lower case too: "Permission denied"
      // becomes "permission denied", matches "permission" and brings up the permission hint.
      for (const char* word : {"declined", "permission", "tcc", "-3801", "not authorized"})
        permission = permission || lowered.contains(QLatin1String(word));
      logWarning(meeting_room::logTag() + QStringLiteral("screen share ERROR ") + describeException(failure));
      if (permission)
        ToastPresenter::current().error(textOf("couldNotShareScreen"), hint);
      else
        ToastPresenter::current().error(textOf("couldNotShareScreen"));
    }
  }
  screenShareBusy_ = false;
}

}  // namespace tolvane

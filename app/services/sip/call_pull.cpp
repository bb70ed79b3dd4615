#include "services/sip/call_pull.h"

#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "core/utils/permissions_utils.h"
#include "services/sip/audio_device_service.h"
#include "services/sip/audio_route_service.h"
#include "services/sip/incoming_call_host.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_service.h"

namespace tolvane {
namespace {

QString noLongerAvailable() { return translate(QStringLiteral("Call no longer available")); }

// The lane of the account when it is still the active one.
SipAccountLane* activeLaneOf(const SipService& sip, qint64 accountUserId) {
  SipAccountLane* lane = sip.activeLane();
  return lane && lane->accountUserId() == accountUserId && !lane->isDisposed() ? lane : nullptr;
}

}  // namespace

QCoro::Task<CallResult> CallPull::pull(QString callId) {
  const SipAccountLane* requested = sip_.activeLane();
  if (!requested) co_return CallResult::failure(noLongerAvailable());
  const qint64 accountUserId = requested->accountUserId();
  std::optional<QString> label;
  for (const RemoteDeviceCall& entry : requested->pullableCalls.value())
    if (entry.id == callId) label = entry.label;
  logInfo(QStringLiteral("[CallManager] pullCall - call-id: ") + callId);

  co_await host_.stopRingtone();
  // The account may have been switched or signed out meanwhile: its calls are not this one's to take.
  if (!activeLaneOf(sip_, accountUserId)) co_return CallResult::failure(noLongerAvailable());
  // With the ring goes the outbound line too.
  host_.clearIncomingCall();
  sip_.focusCallSessionForActiveAccount();
  const QString microphone = QStringLiteral("microphone");
  const bool permitted = co_await PermissionsUtils::checkPermission(microphone);
  if (!permitted) co_return CallResult::failure(translate(QStringLiteral("microphonePermissionRequired")));
  QCoro::Task<> preparing = AudioRouteService::instance().prepareForCall();
  co_await std::move(preparing);
  SipAccountLane* lane = activeLaneOf(sip_, accountUserId);
  if (!lane) co_return CallResult::failure(noLongerAvailable());
  const QString failed = translate(QStringLiteral("Couldn't pull the call"));
  // A call (or a pull) of this device stays as it is shown: the lane would refuse the pull anyway.
  if (lane->hasLiveCall()) {
    logInfo(QStringLiteral("[CallManager] pullCall refused: this device has a call"));
    co_return CallResult::failure(failed);
  }

  host_.setCallState(
      AppCallState{.status = CallStatus::Connecting, .direction = CallDirection::Outgoing, .remoteName = label});
  const QVariantMap constraints = AudioDeviceService::instance().buildMediaConstraints();
  if (lane->pullRemoteCall(callId, constraints)) co_return CallResult::ok();
  host_.setCallState(AppCallState{});
  co_return CallResult::failure(failed);
}

}  // namespace tolvane

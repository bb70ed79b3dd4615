/*
 * Repairs the outbound microphone of an outgoing call in two delayed passes, and hands level
 * metering to a service it owns. A pass looks at the call's audio sender and, if sound is not
 * going out, detaches the microphone, pauses, and captures again with the chosen devices. Where
 * the negotiated direction does not let this side send, it also makes a new offer. The passes are
 * chained by a callback that runs when one is done, so they do not overlap within a call.
 */
#include "services/sip/call_microphone.h"

#include "core/utils/app_logger.h"
#include "services/sip/audio_device_service.h"
#include "services/sip/audio_route_service.h"
#include "services/sip/mic_level_service.h"
#include "services/sip/sip_service.h"

#include <QPointer>

namespace tolvane {
namespace {

constexpr qint64 kFirstPassMs = 700;
// Counted from the end of the first pass: if that one finds nothing to do at 700 ms, the second
// looks at about 2200 ms.
constexpr qint64 kSecondPassMs = 1'500;
// Between taking the old track off and capturing the new one.
constexpr qint64 kReattachPauseMs = 200;

const QString kRestartFailed = QStringLiteral("[CallManager] Desktop outbound microphone restart failed");

QString directionText(const std::optional<rtc::Direction>& direction) {
  return direction ? rtc::toString(*direction) : QStringLiteral("null");
}

}  // namespace

CallMicrophone::CallMicrophone(SipService& sip)
    : sip_(sip), level_(std::make_unique<MicLevelService>(std::make_unique<SipMicLevelCall>(sip))) {}

CallMicrophone::~CallMicrophone() = default;

void CallMicrophone::startLevel() {
  level_->start();
}

void CallMicrophone::stopLevel() {
  level_->stop();
}

// Null and incoming calls are ignored. The id is recorded before the first timer starts, so asking
// again for the same call cannot set off a second pair of passes.
void CallMicrophone::scheduleOutboundMicrophoneRepair(const LaneCallPtr& call) {
  if (!call || call->direction() != CallDirection::Outgoing) return;
  const QString id = call->id();
  if (repairedCallIds_.contains(id)) return;
  repairedCallIds_.insert(id);
  runRepairPass(call, kFirstPassMs, [this, call] {
    // The null callback ends the chain after two passes.
    if (!call->isEnded()) runRepairPass(call, kSecondPassMs, nullptr);
  });
}

// The pass's waits are timers owned by the microphone: none of them outlives it.
void CallMicrophone::runRepairPass(const LaneCallPtr& call, qint64 delayMs, std::function<void()> then) {
  singleShot(delayMs, this, [this, call, then] {
    // Each early exit goes through this, because a plain return would lose the second pass.
    const auto finish = [then] {
      if (then) then();
    };
    try {
      const std::shared_ptr<LaneCallMedia> media = call->media();
      // A muted or held call is meant to send nothing, so its missing sound is no reason to
      // restart the capture.
      if (call->isEnded() || !media || media->isAudioMuted() || call->isLocallyHeld()) return finish();
      const std::optional<LaneCallMedia::AudioSender> sender = media->audioSender();
      if (!sender) {
        logInfo(QStringLiteral("[CallManager] Desktop outbound mic restart skipped: no audio transceiver"));
        return finish();
      }
      // With RecvOnly or Inactive negotiated, a new track alone would not be heard; the far end
      // must first agree to receive. A direction not yet known does not count as a reason for a
      // new offer.
      const bool reoffer =
          sender->currentDirection == rtc::Direction::RecvOnly || sender->currentDirection == rtc::Direction::Inactive;
      // A capture that delivers sound on a sender that sends is what the restart would make: taking it off
      // and starting another only leaves the far end without audio until the new one runs.
      if (sender->capturing && !reoffer) {
        logDebug(QStringLiteral("[CallManager] Desktop outbound microphone already sending: no restart"));
        return finish();
      }
      logInfo(QStringLiteral("[CallManager] Restarting desktop outbound microphone (direction=%1, hadTrack=%2)")
                  .arg(directionText(sender->currentDirection),
                       sender->hadTrack ? QStringLiteral("true") : QStringLiteral("false")));
      try {
        // A failed detach is only logged, and the new capture is still attempted.
        media->detachMicrophone();
      } catch (const std::exception& e) {
        logWarning(QStringLiteral("[CallManager] Desktop outbound mic detach failed: ") + QString::fromUtf8(e.what()),
                   {.showStack = false});
      }
      // The media is held by shared pointer through the pause, and the call is tested again
      // because it may end in that time.
      singleShot(kReattachPauseMs, this, [this, call, media, reoffer, then] {
        if (call->isEnded()) {
          if (then) then();
          return;
        }
        [[maybe_unused]] auto reattaching = reattachMicrophone(call, media, reoffer, then);
      });
    } catch (const std::exception& e) {
      logError(kRestartFailed, {.error = QString::fromUtf8(e.what())});
      finish();
    }
  });
}

// Call, media and callback are taken by value, so they stay valid while the coroutine is
// suspended.
QCoro::Task<> CallMicrophone::reattachMicrophone(LaneCallPtr call, std::shared_ptr<LaneCallMedia> media, bool reoffer,
                                                 std::function<void()> then) {
  const QPointer<CallMicrophone> self(this);
  try {
    // The chosen devices are applied before the constraints are built, so that the capture follows
    // the current choice.
    co_await AudioRouteService::instance().applyChosenDevices();
    if (!self) co_return;
    const QVariantMap constraints = AudioDeviceService::instance().buildMediaConstraints();
    // Mute is read only now, so a change made during the pause or the device switch is carried
    // into the new capture.
    const bool attached = co_await media->attachMicrophone(constraints, sip_.callState.value().isMuted);
    if (!self) co_return;
    if (!attached) {
      logWarning(QStringLiteral("[CallManager] Desktop outbound mic restart failed: no audio track"),
                 {.showStack = false});
    } else {
      logInfo(QStringLiteral("[CallManager] Desktop outbound microphone restarted"));
      // The call may have ended while the microphone was being attached, and an ended call gets no
      // new offer.
      if (reoffer && !call->isEnded()) {
        logInfo(QStringLiteral(
            "[CallManager] Renegotiating desktop outbound call so the far end receives microphone audio"));
        media->offerSendReceive();
      }
    }
  } catch (const std::exception& e) {
    if (!self) co_return;
    logError(kRestartFailed, {.error = QString::fromUtf8(e.what())});
  }
  // Reached after success, a missing track and an exception alike, so the next pass runs in each
  // case. It is skipped only when the microphone object is gone, since the callback uses that
  // object.
  if (then) then();
}

}  // namespace tolvane

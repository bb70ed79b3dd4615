#include "services/sip/mic_level_service.h"

#include <algorithm>
#include <cmath>

#include "platform/rtc/peer_connection.h"
#include "services/sip/lane_call.h"
#include "services/sip/sip_service.h"

namespace tolvane {

namespace {

constexpr qint64 kSampleMs = 100;
constexpr double kGain = 10.0;
constexpr double kRise = 0.5;
constexpr double kFall = 0.22;
constexpr double kSmallestChange = 0.03;

}  // namespace

bool SipMicLevelCall::hasActiveCall() const { return sip_.activeCall() != nullptr; }

AppCallState SipMicLevelCall::callState() const { return sip_.callState.value(); }

bool SipMicLevelCall::hasPeerConnection() const {
  const LaneCallPtr call = sip_.activeCall();
  return call && call->peerConnection();
}

std::optional<double> SipMicLevelCall::microphoneLevel() const {
  const LaneCallPtr call = sip_.activeCall();
  const rtc::PeerConnection* connection = call ? call->peerConnection() : nullptr;
  return connection ? connection->microphoneLevel() : std::nullopt;
}

MicLevelService::MicLevelService(std::unique_ptr<MicLevelCall> call) : call_(std::move(call)) {}

MicLevelService::~MicLevelService() = default;

void MicLevelService::start() {
  if (timer_.isActive()) return;
  timer_.start(kSampleMs, [this] { sample(); }, true);
}

void MicLevelService::stop() {
  timer_.stop();
  smoothed_ = 0.0;
  level.set(0.0);
}

void MicLevelService::sample() {
  const AppCallState state = call_->callState();
  if (!call_->hasActiveCall() || state.status != CallStatus::Established || state.isMuted || state.isOnHold) {
    publish(0.0);
    return;
  }
  if (!call_->hasPeerConnection()) return;
  const std::optional<double> microphone = call_->microphoneLevel();
  // A level that cannot be read leaves the meter where it was for this tick.
  if (!microphone || !std::isfinite(*microphone)) return;
  // The level is an amplitude: speech sits around a tenth of full scale.
  const double raw = std::clamp(kGain * *microphone, 0.0, 1.0);
  smoothed_ += (raw - smoothed_) * (raw > smoothed_ ? kRise : kFall);
  if (raw < 0.03 && smoothed_ < 0.05) smoothed_ = 0.0;
  publish(smoothed_);
}

void MicLevelService::publish(double value) {
  value = std::clamp(value, 0.0, 1.0);
  if (value == 0.0) {
    smoothed_ = 0.0;
    level.set(0.0);
    return;
  }
  // Levels are decimal fractions: 0.43 - 0.40 is a hair under 0.03 in binary and still counts.
  if (std::abs(value - level.value()) >= kSmallestChange - 1e-9) level.set(value);
}

}  // namespace tolvane

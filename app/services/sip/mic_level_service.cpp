/*
 * Turns the media layer's audio statistics into a smoothed meter value. A repeating timer starts a
 * sample every 100 ms; the sample checks the call's state, awaits the statistics, scales and
 * smooths the level and publishes it. One sample runs at a time, and a generation number taken
 * before the wait tells afterwards whether the meter was stopped meanwhile. Stopping resets the
 * smoothing and the published level together.
 */
#include "services/sip/mic_level_service.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

#include "platform/rtc/peer_connection.h"
#include "services/sip/lane_call.h"
#include "services/sip/sip_service.h"

namespace tolvane {

namespace {

constexpr qint64 kSampleMs = 100;
// The statistics' level is an amplitude: speech sits around a tenth of full scale.
constexpr double kGain = 10.0;
// Shares of the remaining distance covered per sample, so the meter rises faster than it falls:
// from 0 towards 0.5 it goes to 0.25, from 0.5 towards 0 only to 0.39.
constexpr double kRise = 0.5;
constexpr double kFall = 0.22;
constexpr double kSmallestChange = 0.03;

std::optional<double> levelOf(const rtc::StatsReport& report) {
  const QVariant kind = report.values.value(QStringLiteral("kind"));
  // A report that names no kind is still accepted; only one that names another kind than audio is
  // passed over.
  if (kind.isValid() && kind.toString() != QLatin1String("audio")) return std::nullopt;
  const QVariant value = report.values.value(QStringLiteral("audioLevel"));
  bool ok = false;
  double level = 0;
  if (value.typeId() == QMetaType::QString) {
    // The level may come as text or as a number; booleans, nulls, unreadable text and non-finite
    // values count as no level, not as silence.
    level = value.toString().trimmed().toDouble(&ok);
  } else if (value.canConvert<double>() && value.typeId() != QMetaType::Bool && !value.isNull()) {
    level = value.toDouble(&ok);
  }
  if (!ok || !std::isfinite(level)) return std::nullopt;
  return level;
}

}  // namespace

bool SipMicLevelCall::hasActiveCall() const { return sip_.activeCall() != nullptr; }

AppCallState SipMicLevelCall::callState() const { return sip_.callState.value(); }

bool SipMicLevelCall::hasPeerConnection() const {
  const LaneCallPtr call = sip_.activeCall();
  return call && call->peerConnection();
}

QCoro::Task<rtc::StatsReports> SipMicLevelCall::stats() {
  const LaneCallPtr call = sip_.activeCall();
  rtc::PeerConnection* connection = call ? call->peerConnection() : nullptr;
  if (!connection) throw std::runtime_error("no peer connection");
  // The call handle keeps the session, and with it the connection, while the request runs.
  rtc::StatsReports reports = co_await connection->getStats();
  co_return reports;
}

double localAudioLevel(const rtc::StatsReports& reports) {
  std::optional<double> source;
  std::optional<double> track;
  for (const rtc::StatsReport& report : reports) {
    const std::optional<double> level = levelOf(report);
    if (!level) continue;
    if (report.type == QLatin1String("media-source")) {
      // Each later media source overwrites the earlier one, while a track is taken only if none
      // was found yet. A track that does not say whether it is remote counts as local.
      source = level;
    } else if (report.type == QLatin1String("track") && !track &&
               report.values.value(QStringLiteral("remoteSource")).toBool() != true) {
      track = level;
    }
  }
  return std::clamp(source.value_or(track.value_or(0.0)), 0.0, 1.0);
}

MicLevelService::MicLevelService(std::unique_ptr<MicLevelCall> call) : call_(std::move(call)) {}

MicLevelService::~MicLevelService() = default;

void MicLevelService::start() {
  if (timer_.isActive()) return;
  timer_.start(kSampleMs, [this] { [[maybe_unused]] auto sampling = sample(); }, true);
}

void MicLevelService::stop() {
  timer_.stop();
  // Outdates a sample still waiting for its statistics. The busy flag can then be cleared at once,
  // so a restarted meter need not wait for the old request.
  generation_.next();
  inFlight_ = false;
  smoothed_ = 0.0;
  level.set(0.0);
}

QCoro::Task<> MicLevelService::sample() {
  // A request slower than the period makes the following ticks skip instead of piling up.
  if (inFlight_) co_return;
  inFlight_ = true;
  // The service may be destroyed during the wait, so this pointer is tested before any member is
  // touched again.
  const QPointer<MicLevelService> self(this);
  const quint64 ticket = generation_.current();
  try {
    const AppCallState state = call_->callState();
    if (!call_->hasActiveCall() || state.status != CallStatus::Established || state.isMuted || state.isOnHold) {
      // Without an audible call the meter drops to zero at once, without the slow fall. An
      // established call that has no connection yet leaves it unchanged.
      publish(0.0);
    } else if (call_->hasPeerConnection()) {
      const rtc::StatsReports reports = co_await call_->stats();
      // A sample that outlived a stop belongs to a call that is over.
      if (!self || !generation_.isCurrent(ticket)) co_return;
      const double raw = std::clamp(kGain * localAudioLevel(reports), 0.0, 1.0);
      smoothed_ += (raw - smoothed_) * (raw > smoothed_ ? kRise : kFall);
      // The fall only approaches zero, so a small remainder in silence is cut off here.
      if (raw < 0.03 && smoothed_ < 0.05) smoothed_ = 0.0;
      publish(smoothed_);
    }
  } catch (const std::exception&) {
    // A failed request leaves the meter where it was for this tick.
  }
  // An outdated sample must not clear the flag, which may by now belong to a newer one.
  if (self && generation_.isCurrent(ticket)) inFlight_ = false;
}

void MicLevelService::publish(double value) {
  value = std::clamp(value, 0.0, 1.0);
  // Zero bypasses the smallest-change threshold, so the meter cannot stay stuck at a low value
  // such as 0.02.
  if (value == 0.0) {
    smoothed_ = 0.0;
    level.set(0.0);
    return;
  }
  // Levels are decimal fractions: 0.43 - 0.40 is a hair under 0.03 in binary and still counts.
  if (std::abs(value - level.value()) >= kSmallestChange - 1e-9) level.set(value);
}

}  // namespace tolvane

#pragma once

// The level meter of the call screen and the call bubble: every 100 ms while the call timer runs, the
// microphone level of the established call is read from the media layer's statistics (its "level" element,
// reported as the "media-source" audioLevel) and published smoothed, between 0 and 1.

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

#include "core/clock.h"
#include "core/observable.h"
#include "platform/rtc/rtc_types.h"
#include "services/sip/app_call_state.h"

namespace tolvane {

class SipService;

// What the sampler reads of the current call.
class MicLevelCall {
 public:
  virtual ~MicLevelCall() = default;
  virtual bool hasActiveCall() const = 0;
  virtual AppCallState callState() const = 0;
  virtual bool hasPeerConnection() const = 0;
  // The statistics of the call's connection; throws when they cannot be read.
  virtual QCoro::Task<rtc::StatsReports> stats() = 0;
};

// The current call of the telephony engine.
class SipMicLevelCall final : public MicLevelCall {
 public:
  explicit SipMicLevelCall(SipService& sip) : sip_(sip) {}
  bool hasActiveCall() const override;
  AppCallState callState() const override;
  bool hasPeerConnection() const override;
  QCoro::Task<rtc::StatsReports> stats() override;

 private:
  SipService& sip_;
};

// The local audio level in the reports, 0 to 1: the last "media-source" report's, else the first local
// "track" report's, else 0.
double localAudioLevel(const rtc::StatsReports& reports);

class MicLevelService : public QObject {
  Q_OBJECT
 public:
  explicit MicLevelService(std::unique_ptr<MicLevelCall> call);
  ~MicLevelService() override;

  Observable<double> level{0.0};

  void start();
  void stop();
  bool isSampling() const { return timer_.isActive(); }

 private:
  QCoro::Task<> sample();
  void publish(double value);

  std::unique_ptr<MicLevelCall> call_;
  ClockTimer timer_;
  bool inFlight_ = false;
  double smoothed_ = 0.0;
  Generation generation_;
};

}  // namespace tolvane

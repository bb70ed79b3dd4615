#pragma once

// The level meter of the call screen and the call bubble: every 100 ms while the call timer runs, the
// microphone level of the established call is read from the media layer (the value its statistics report as
// the "media-source" audioLevel, read directly: a statistics request each tick cost the call more CPU than
// its media) and published smoothed, between 0 and 1.

#include <QObject>

#include <memory>

#include "core/clock.h"
#include "core/observable.h"
#include <optional>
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
  // The microphone level of the call's connection, 0 to 1 of full scale; none when it cannot be read.
  virtual std::optional<double> microphoneLevel() const = 0;
};

// The current call of the telephony engine.
class SipMicLevelCall final : public MicLevelCall {
 public:
  explicit SipMicLevelCall(SipService& sip) : sip_(sip) {}
  bool hasActiveCall() const override;
  AppCallState callState() const override;
  bool hasPeerConnection() const override;
  std::optional<double> microphoneLevel() const override;

 private:
  SipService& sip_;
};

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
  void sample();
  void publish(double value);

  std::unique_ptr<MicLevelCall> call_;
  ClockTimer timer_;
  double smoothed_ = 0.0;
};

}  // namespace tolvane

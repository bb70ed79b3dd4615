#pragma once

// The established call's microphone: its level, sampled while the call's duration counts, and the repair of
// an outgoing call's capture shortly after the answer.
//
// The repair: twice (700 ms and then 1.5 s after the previous pass), a microphone that is not delivering
// sound is captured anew and put on the call's audio sender. A capture that began before the answer can come
// up silent, and a transceiver agreed receive-only or inactive sends nothing at all until it is offered
// again, so the far end would hear nothing. A capture that works is left alone; each call is repaired once.

#include "services/sip/lane_call.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>

namespace tolvane {

class MicLevelService;
class SipService;

class CallMicrophone : public QObject {
 public:
  explicit CallMicrophone(SipService& sip);
  ~CallMicrophone() override;

  MicLevelService& level() { return *level_; }
  void startLevel();
  void stopLevel();
  void scheduleOutboundMicrophoneRepair(const LaneCallPtr& call);
  // The outgoing call's line went: a later call with the same id is repaired again.
  void forgetRepairedCalls() { repairedCallIds_.clear(); }

 private:
  void runRepairPass(const LaneCallPtr& call, qint64 delayMs, std::function<void()> then);
  QCoro::Task<> reattachMicrophone(LaneCallPtr call, std::shared_ptr<LaneCallMedia> media, bool reoffer,
                                   std::function<void()> then);

  SipService& sip_;
  std::unique_ptr<MicLevelService> level_;
  QSet<QString> repairedCallIds_;
};

}  // namespace tolvane

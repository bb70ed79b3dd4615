#pragma once

// The lane's agent in the program: a thin adapter over the stack's facade.

#include "services/sip/lane_agent.h"
#include "varrow/varrow_helper/varrow_helper.h"

namespace tolvane {

class VarrowLaneAgent final : public LaneAgent {
 public:
  QCoro::Task<> start(varrow::UaSettings settings) override;
  QCoro::Task<> stop() override;
  void registerNow() override;
  void unregister(std::function<void(bool answered)> done) override;
  bool connected() const override { return helper_.connected(); }
  bool registered() const override { return helper_.registered(); }
  void addListener(varrow::VarrowHelperListener* listener) override { helper_.addVarrowHelperListener(listener); }
  void removeListener(varrow::VarrowHelperListener* listener) override {
    helper_.removeVarrowHelperListener(listener);
  }

  varrow::VarrowHelper& facade() { return helper_; }

 private:
  varrow::VarrowHelper helper_;
};

}  // namespace tolvane

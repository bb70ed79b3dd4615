#include "services/sip/varrow_lane_agent.h"

#include "core/utils/app_logger.h"

namespace tolvane {

// The facade starts and stops at once; the awaits of the lane's interface complete immediately.
QCoro::Task<> VarrowLaneAgent::start(varrow::UaSettings settings) {
  helper_.start(settings);
  co_return;
}

QCoro::Task<> VarrowLaneAgent::stop() {
  helper_.stop();
  co_return;
}

void VarrowLaneAgent::registerNow() {
  if (!helper_.connected()) {
    logDebug(QStringLiteral("register() deferred until the transport connects"));
    return;
  }
  helper_.registerNow();
}

void VarrowLaneAgent::unregister(std::function<void(bool answered)> done) { helper_.unregister(std::move(done)); }

bool VarrowLaneCall::isEnded() const {
  const varrow::RtcSessionState state = session_->state();
  return state == varrow::RtcSessionState::terminated || state == varrow::RtcSessionState::canceled;
}

void VarrowLaneCall::terminate(std::optional<int> statusCode) {
  varrow::TerminateOptions options;
  options.status_code = statusCode;
  session_->terminate(options);
}

}  // namespace tolvane

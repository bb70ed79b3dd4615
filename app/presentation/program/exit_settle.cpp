#include "presentation/program/exit_settle.h"

#include "core/async.h"
#include "data_sources/api_datasource.h"
#include "services/desktop_call_bubble/window_channels.h"

namespace tolvane {
namespace {
constexpr qint64 kLimitMs = 1'000;
constexpr qint64 kStepMs = 10;
}  // namespace

QCoro::Task<> endWorkUnderWay(ApiDatasource& api) {
  api.closeForExit();
  // An aborted request resumes its caller, which may still hop a turn or two (a window call after it) before
  // it ends.
  for (qint64 waited = 0; waited < kLimitMs && (api.requestsInFlight() > 0 || !WindowChannels::instance().idle());
       waited += kStepMs)
    co_await delay(kStepMs);
}

}  // namespace tolvane

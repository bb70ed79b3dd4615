/*
 * Tells whether call actions must wait for a reconnect, and builds the refusal they return. The
 * refusal logs and fails without checking anything itself, so the check comes first.
 */
#include "services/sip/call_desk.h"

#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_service.h"

namespace tolvane {

bool callLaneReconnecting(const SipService& sip) {
  // Without a lane, the call state's flag decides alone.
  const SipAccountLane* lane = sip.uiCallLane();
  return (lane && lane->isReconnecting()) || sip.callState.value().isReconnecting;
}

CallResult blockedWhileReconnecting(const char* name) {
  logWarning(QStringLiteral("[CallManager] %1 blocked while reconnecting").arg(QLatin1String(name)),
             {.showStack = false});
  return CallResult::failure(translate(QStringLiteral("Reconnecting...")));
}

}  // namespace tolvane

// Whether the session may make a new offer now, and the rollback of one the far end did not take.

#include "varrow/rtc_session/rtc_session.h"

#include "varrow/core/logger.h"

namespace varrow {

bool RTCSession::isReadyToReOffer() const {
  if (!_descriptions.ready()) {
    logger().d(QStringLiteral("_isReadyToReOffer() | internal WebRTC status not ready"));
    return false;
  }
  if (!_dialogs.confirmed()) {
    logger().d(QStringLiteral("_isReadyToReOffer() | session not established yet"));
    return false;
  }
  if (_ending.byeExchanged()) {
    logger().d(QStringLiteral("_isReadyToReOffer() | the session is ending"));
    return false;
  }
  if (_dialogs.transactionPending()) {
    logger().d(QStringLiteral("_isReadyToReOffer() | there is another INVITE/UPDATE transaction in progress"));
    return false;
  }
  return true;
}

bool RTCSession::offerInProgress() const {
  if (!_dialogs.confirmed() || _ending.byeExchanged()) return false;
  return !_descriptions.ready() || _dialogs.transactionPending();
}

}  // namespace varrow

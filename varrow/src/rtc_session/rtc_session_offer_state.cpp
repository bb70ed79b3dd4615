// Whether the session may make a new offer now, and the rollback of one the far end did not take.

#include "varrow/rtc_session/rtc_session.h"

#include "varrow/core/logger.h"

namespace varrow {

bool RTCSession::isReadyToReOffer() const {
  if (!_rtcReady) {
    logger().d(QStringLiteral("_isReadyToReOffer() | internal WebRTC status not ready"));
    return false;
  }
  if (!_dialog) {
    logger().d(QStringLiteral("_isReadyToReOffer() | session not established yet"));
    return false;
  }
  if (_byeExchanged) {
    logger().d(QStringLiteral("_isReadyToReOffer() | the session is ending"));
    return false;
  }
  if (_dialog->uacPendingReply() || _dialog->uasPendingReply()) {
    logger().d(QStringLiteral("_isReadyToReOffer() | there is another INVITE/UPDATE transaction in progress"));
    return false;
  }
  return true;
}

bool RTCSession::_offerInProgress() const {
  if (!_dialog || _byeExchanged) return false;
  return !_rtcReady || _dialog->uacPendingReply() || _dialog->uasPendingReply();
}

QCoro::Task<void> RTCSession::rollbackLocalOffer() {
  auto self = shared_from_this();
  if (!_connection || _connection->signalingState() != tolvane::rtc::SignalingState::HaveLocalOffer) co_return;
  try {
    const tolvane::rtc::SessionDescription rollback{tolvane::rtc::SdpType::Rollback, {}};
    co_await _connection->setLocalDescription(rollback);
  } catch (const std::exception& error) {
    logger().w(QStringLiteral("rollback of a refused offer failed: ") + QString::fromUtf8(error.what()));
  }
}

}  // namespace varrow

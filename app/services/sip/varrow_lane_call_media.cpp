// A call's media as recovery sees it in the program: the stack session and its peer connection.
#include "services/sip/varrow_lane_agent.h"

#include "platform/rtc/peer_connection.h"
#include "varrow/message/incoming_message.h"

#include <QPointer>

namespace tolvane {
namespace {

class VarrowLaneCallMedia final : public LaneCallMedia {
 public:
  explicit VarrowLaneCallMedia(std::shared_ptr<varrow::RTCSession> session)
      : session_(std::move(session)), connection_(session_->connection()) {}

  const void* connectionId() const override { return connection_.data(); }
  std::optional<rtc::IceConnectionState> iceState() const override {
    if (!connection_) return std::nullopt;
    return connection_->iceConnectionState();
  }
  IceStateHandler replaceIceStateHandler(IceStateHandler handler) override {
    IceStateHandler previous = session_->iceStateHandler();
    session_->setIceStateHandler(std::move(handler));
    return previous;
  }
  void restartIce() override {
    if (connection_) connection_->restartIce();
  }
  QCoro::Task<rtc::StatsReports> stats() override {
    const QPointer<rtc::PeerConnection> connection = connection_;
    if (!connection) throw std::runtime_error("no peer connection");
    co_return co_await connection->getStats();
  }
  void disableTracks() override {
    if (!connection_) return;
    for (const auto& sender : connection_->getSenders())
      if (sender->track()) sender->track()->setEnabled(false);
    for (const auto& receiver : connection_->getReceivers())
      if (receiver->track()) receiver->track()->setEnabled(false);
  }
  void close() override {
    if (!connection_) return;
    for (const auto& sender : connection_->getSenders())
      if (sender->track()) sender->track()->stop();
    connection_->close();
  }
  bool isHeld() const override {
    const varrow::HoldState hold = session_->isOnHold();
    return hold.local || hold.remote;
  }
  bool reoffer(bool iceRestart, std::function<void()> done,
               std::function<void(std::optional<int> status)> failed) override {
    varrow::RenegotiateOptions options;
    options.rtcOfferConstraints = QVariantMap{{QStringLiteral("mandatory"),
                                               QVariantMap{{QStringLiteral("OfferToReceiveAudio"), true},
                                                           {QStringLiteral("OfferToReceiveVideo"), false},
                                                           {QStringLiteral("IceRestart"), iceRestart}}},
                                              {QStringLiteral("optional"), QVariantList{}}};
    options.mediaConstraints = QVariantMap{{QStringLiteral("audio"), true}, {QStringLiteral("video"), false}};
    return session_->renegotiate(
        std::move(options), [done](const std::shared_ptr<varrow::IncomingResponse>&) { done(); },
        [failed](const std::shared_ptr<varrow::IncomingResponse>& response) {
          failed(response ? response->status_code : std::nullopt);
        });
  }
  void endAsLost() override {
    session_->terminate({.cause = QStringLiteral("RTP Timeout"), .status_code = 408, .reason_phrase = "Call lost"});
  }

 private:
  std::shared_ptr<varrow::RTCSession> session_;
  QPointer<rtc::PeerConnection> connection_;
};

}  // namespace

std::shared_ptr<LaneCallMedia> VarrowLaneCall::media() const {
  if (!session_->connection()) return nullptr;
  return std::make_shared<VarrowLaneCallMedia>(session_);
}

}  // namespace tolvane

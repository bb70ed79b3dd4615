/*
 * Puts the Varrow stack behind the LaneAgent and LaneCall interfaces. The agent owns one facade
 * and forwards registration, calls, lookups and listeners to it, while each call handle shares
 * ownership of one session and acts on that directly. The two meet in answer(), which casts a
 * LaneCall back to reach its session, and in laneCallEventOf(), which makes handles from the
 * facade's notices. Neither class caches anything: each query reads the stack's present state.
 */
#pragma once

// The lane's agent and call handles in the program: thin adapters over the stack's facade and sessions.

#include "services/sip/lane_agent.h"
#include "services/sip/lane_call.h"
#include "services/sip/lane_call_event.h"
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
  // The listener is passed on as a plain pointer and not tracked here, so whoever adds it should
  // remove it before destroying it.
  void addListener(varrow::VarrowHelperListener* listener) override { helper_.addVarrowHelperListener(listener); }
  void removeListener(varrow::VarrowHelperListener* listener) override {
    helper_.removeVarrowHelperListener(listener);
  }

  bool call(const std::string& target, bool voiceOnly, const std::vector<std::string>& headers,
            const QVariantMap& customOptions) override {
    return helper_.call(target, voiceOnly, headers, customOptions);
  }
  void answer(LaneCall& call, const QVariantMap& mediaConstraints) override;
  void terminateSessions() override { helper_.terminateSessions(); }
  // Takes the facade's call id, whereas holdsDialog() takes the SIP Call-ID of a dialog; the two
  // are not interchangeable.
  bool knowsCall(const QString& callId) override { return helper_.findCall(callId.toStdString()) != nullptr; }
  bool holdsDialog(const QString& sipCallId) override { return helper_.hasCallOfDialog(sipCallId.toStdString()); }
  void closeSocketForNetworkChange() override { helper_.closeSocketForNetworkChange(); }
  std::unique_ptr<LaneDialogSubscription> subscribeDialogs(const std::string& target,
                                                           DialogSubscriptionEvents events) override;

  // The reference is valid only while the agent lives, and calls made through it bypass
  // registerNow()'s transport check.
  varrow::VarrowHelper& facade() { return helper_; }

 private:
  varrow::VarrowHelper helper_;
};

// Holds the session itself, not the facade's `Call`: the facade forgets its `Call` once the session ends,
// while a handle may be kept a little longer.
class VarrowLaneCall final : public LaneCall {
 public:
  // The session must not be null: the methods use it without a check.
  explicit VarrowLaneCall(std::shared_ptr<varrow::RTCSession> session) : session_(std::move(session)) {}
  QString id() const override { return QString::fromStdString(session_->id()); }
  bool isEnded() const override;
  void terminate(std::optional<int> statusCode) override;
  SipCallView callView() const override;
  RemoteIdentitySources remoteIdentity() const override;
  std::optional<CallDirection> direction() const override;
  bool changeHold(bool hold, std::function<void(bool accepted)> done) override;
  // Tells of our own hold only; a call held by the far end alone reads false here, while
  // LaneCallMedia::isHeld() counts both.
  bool isLocallyHeld() const override { return session_->isOnHold().local; }
  // Not owned by the caller, and null while the session has no connection.
  rtc::PeerConnection* peerConnection() const override { return session_->connection(); }
  void setMuted(bool muted) override;
  void sendDtmf(const QString& tone) override { session_->sendDTMF(tone.toStdString()); }
  bool isReferReady() const override;
  std::optional<LaneDialogIds> dialogIds() const override;
  bool refer(const QString& target, const QStringList& headers, const std::optional<LaneDialogIds>& replaces,
             std::function<void(ReferProgress)> progress) override;
  std::shared_ptr<LaneCallMedia> media() const override;
  const std::shared_ptr<varrow::RTCSession>& session() const { return session_; }

 private:
  std::shared_ptr<varrow::RTCSession> session_;
};

// The lane's reading of one of the stack's call notices.
LaneCallEvent laneCallEventOf(const varrow::Call& call, const varrow::CallState& state);

}  // namespace tolvane

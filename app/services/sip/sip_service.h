#pragma once

// The process-wide multiplexer of SIP registrations: one SipAccountLane per signed-in account, keyed by the
// account's user id, so every account stays registered and can ring at any time. Towards the rest of the
// program it looks like one SIP endpoint: it publishes the call state of the lane the interface follows
// (the focused lane, else the active account's), the registration state of the active account's lane, and
// forwards every lane's call events to the call manager through its callback slots.
//
// Overlapping ensureRegistered calls join or queue behind the attempt in flight (see ensureRegistered); the
// lanes of one attempt register at the same time, each serialising its own attempts.

#include "core/async.h"
#include "core/observable.h"
#include "services/sip/app_call_state.h"
#include "services/sip/lane_call.h"
#include "services/sip/lane_callbacks.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>
#include <vector>

namespace tolvane {

class AccountSessionService;
class LaneAgent;
class SipAccountLane;

// The call manager's slots; a slot left empty is skipped.
struct SipServiceCallbacks {
  std::function<void(std::optional<int> statusCode)> onOutgoingCallProgress;
  std::function<void(const IncomingCallInfo& call)> onIncomingCall;
  std::function<void(SipAccountLane& lane, const IncomingCallInfo& call)> onOtherLineIncomingCall;
  std::function<void()> onCallEstablished;
  std::function<void()> onCallConfirmed;
  std::function<void(SipAccountLane& lane)> onCallWaitingPromotedToPrimary;
  std::function<void(SipAccountLane& lane)> onCallEnded;
  std::function<void(LaneCallPtr call)> onSecondaryCallConnected;
  std::function<void()> onSecondaryCallEnded;
  std::function<QCoro::Task<>()> onTransferAccepted;
  std::function<void()> onConferenceHostLegEnded;
};

class SipService : public QObject {
  Q_OBJECT
 public:
  SipService();
  // Over another session list (tests).
  explicit SipService(AccountSessionService* sessions);
  ~SipService() override;

  static SipService& instance();

  Observable<AppCallState> callState;
  Observable<CallStatus> callStatus{CallStatus::Idle};
  Observable<RegistrationStatus> registrationStatus{RegistrationStatus::Unregistered};
  // The far end's audio of the UI call lane's call.
  Observable<rtc::StreamPtr> remoteStream;
  SipServiceCallbacks callbacks;

  std::vector<SipAccountLane*> lanes() const;
  SipAccountLane* laneForUserId(qint64 accountUserId) const;
  // The same lane, kept alive by the caller across its awaits.
  std::shared_ptr<SipAccountLane> sharedLane(qint64 accountUserId) const;
  SipAccountLane* activeLane() const;
  SipAccountLane* uiCallLane() const;
  SipAccountLane* focusedLane() const { return focused_.get(); }
  void focusCallSession(SipAccountLane& lane);
  void focusCallSessionForActiveAccount();
  void clearCallSessionIf(const SipAccountLane& lane);
  void setUiCallState(const AppCallState& state);
  // The user agent of the active account's lane; throws std::logic_error "SIP: no active account lane".
  LaneAgent& helper() const;
  // Calls of the UI call lane (none without one): its pinned call, else its current call.
  LaneCallPtr activeCall() const;
  void setActiveCallOverride(LaneCallPtr call);
  void markExpectingSecondaryCall();
  void clearExpectingSecondaryCall();

  QCoro::Task<> syncLanes();
  // Registers the lanes. Without force it joins the attempt in flight when that covers the same account
  // (none given, or the same one) and kind; a full register waits for a running prefer-only warm-up and
  // then runs; a prefer-only request for another account waits for the running attempt and then runs.
  // Never fails: each lane's failure is logged and the lane retries by itself.
  QCoro::Task<> ensureRegistered(bool force = false, std::optional<qint64> preferAccountUserId = std::nullopt,
                                 bool preferOnly = false);
  QCoro::Task<> registerAll() { return ensureRegistered(); }
  QCoro::Task<bool> waitUntilRegistered(std::optional<qint64> accountUserId, qint64 limitMs);
  QCoro::Task<> refreshRegistration(std::optional<qint64> accountUserId);
  QCoro::Task<> tryReconnect();
  QCoro::Task<> tearDownAll();

  bool registerAttemptInFlight() const { return inFlight_.has_value(); }

  // A report of the machine's network connectivity (its connection kinds, compared only for equality). One
  // that differs from the previous report tells every lane of a network change.
  void reportConnectivity(quint32 kinds);

 Q_SIGNALS:
  // The signed-in accounts' lanes were synced: lanes came or went, or the active account changed with them.
  // Whoever follows a lane looks again.
  void lanesChanged();

 private:
  struct InFlight {
    quint64 id;
    Completion done;
    std::optional<qint64> preferAccountUserId;
    bool preferOnly;
  };

  AccountSessionService& sessions() const;
  QCoro::Task<> runAttempt(bool force, std::optional<qint64> preferAccountUserId, bool preferOnly);
  QCoro::Task<> registerGuarded(std::shared_ptr<SipAccountLane> lane, bool force);
  SipAccountLane* laneChosenFor(std::optional<qint64> accountUserId) const;
  void rewire();
  void wire(SipAccountLane& lane);
  void mirrorCallState();
  void mirrorRegistration();

  AccountSessionService* sessions_ = nullptr;
  // In the order the accounts were first synced.
  std::vector<std::shared_ptr<SipAccountLane>> lanes_;
  std::shared_ptr<SipAccountLane> focused_;
  QMetaObject::Connection callStateWatch_;
  QMetaObject::Connection registrationWatch_;
  std::optional<InFlight> inFlight_;
  std::optional<quint32> lastConnectivity_;
  quint64 attempts_ = 0;
};

}  // namespace tolvane

#pragma once

// Rings announced before their INVITE and their matching to the INVITE that follows. The realtime socket's
// announcement rings only for an account signed in here; it shows the ring at once and brings that account's
// registration up, retrying every 3 s while it cannot (the ringing screen says why meanwhile). An answer given
// meanwhile waits for the INVITE; a declined ring's late INVITE is declined with 603, and a ring that SIP
// ended is not announced again. The INVITE itself fills in the ring's caller, account and queue.

#include "core/async.h"
#include "core/clock.h"
#include "models/notification_data.h"
#include "services/sip/incoming_call_host.h"
#include "services/sip/lane_call.h"
#include "services/sip/lane_callbacks.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

namespace tolvane {

class IncomingCallAnswerer;
struct SipCallView;
class SipService;

class IncomingRingCoordinator : public QObject {
 public:
  IncomingRingCoordinator(SipService& sip, IncomingSide parts, IncomingCallAnswerer& answerer)
      : sip_(sip), parts_(parts), answerer_(answerer) {}

  QCoro::Task<> announce(NotificationData announcement);
  QCoro::Task<> seedFromNotification(NotificationData data, bool postSystemBanner);
  QCoro::Task<> warmSip(std::optional<qint64> accountUserId, bool force);
  QCoro::Task<> retryConnection();
  void reconcileAfterSipReady();
  void mergeAccountHint(qint64 accountUserId, std::optional<QString> name, std::optional<QString> email);
  // Names the ringing call's queue from a hint (the realtime socket's, or the INVITE) unless one is known.
  void mergeQueueHint(std::optional<qint64> accountUserId, std::optional<QString> queueText,
                      std::optional<QString> calledDid, std::optional<qint64> queueId, const SipCallView* call);
  // The ringing INVITE of the shown lane.
  void onIncomingCall(const IncomingCallInfo& call);
  // The INVITE came: the announced ring no longer waits for it.
  void syncAwaitingSipWhenSipReady();
  // The answer or decline queued before the INVITE, carried out once its call can be resolved.
  QCoro::Task<> tryConsumePendingAction();

  void cancelRetryLoop() { retryTimer_.stop(); }
  bool retryRunning() const { return retryTimer_.isActive(); }
  void markPendingRouteOpen() { pendingRouteOpen_ = true; }
  bool takePendingRouteOpen() { return std::exchange(pendingRouteOpen_, false); }
  void forgetPendingRouteOpen() { pendingRouteOpen_ = false; }

 private:
  QCoro::Task<> warmBody(std::optional<qint64> accountUserId, bool force);
  QCoro::Task<bool> ensureCredentialsForWarmUp(qint64 accountUserId);
  void reportSetupError(const QString& text);
  void armRetryLoop();
  QCoro::Task<> onRetryTick();
  void discardPendingAction(const QString& note);
  void trackNotificationCallId(const std::optional<QString>& callId);
  bool rejectDeclinedLateInvite(const IncomingCallInfo& call);
  bool autoRejectForAgentState(const IncomingCallInfo& call);
  void nameQueueFromInvite(const LaneCallPtr& call, const QString& number, const std::optional<QString>& sipName);
  QCoro::Task<> ringAfterNaming(QString number, std::optional<QString> sipName);

  struct WarmUp {
    quint64 id = 0;
    Completion done;
  };

  SipService& sip_;
  IncomingSide parts_;
  IncomingCallAnswerer& answerer_;
  ClockTimer retryTimer_;
  std::optional<WarmUp> warmUpInFlight_;
  std::optional<qint64> warmUpAccountUserId_;
  quint64 warmUpSerial_ = 0;
  bool pendingRouteOpen_ = false;
};

}  // namespace tolvane

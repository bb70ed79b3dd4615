/*
 * Runs one account's SIP side by wiring an agent to the parts for registration, call pulling,
 * dialogs, recovery and calls. The agent's events enter through the listener methods and are
 * passed on to the part concerned. The parts share the legs, the log and a lifetime flag, which
 * tells suspended work whether the lane still exists. Shutdown goes through dispose(), which stops
 * the parts in a set order before the lane is destroyed.
 */
#include "services/sip/sip_account_lane.h"

#include "base/random.h"
#include "varrow/message/incoming_message.h"
#include "services/sip/varrow_lane_agent.h"

namespace tolvane {
namespace {

// A function-local static is built on first use, so a factory can be set at any point of start-up.
SipAccountLane::HelperFactory& helperFactory() {
  static SipAccountLane::HelperFactory factory;
  return factory;
}

// The ".invalid" domain is reserved and never resolves, so the random contact host points at no
// real machine.
QString randomContactHost() { return base::randomToken(12) + QStringLiteral(".invalid"); }

}  // namespace

// Affects only lanes built afterwards, since the constructor asks for the factory once; an empty
// factory brings back VarrowLaneAgent.
void SipAccountLane::setHelperFactory(HelperFactory factory) { helperFactory() = std::move(factory); }

// The callbacks given to registration_ use dialogs_ and recovery_, which come later in this list,
// so they must not be invoked during construction. A lost transport puts the calls into recovery,
// and the next registration resumes them.
SipAccountLane::SipAccountLane(qint64 accountUserId, UserModel user)
    : accountUserId_(accountUserId),
      user_(std::move(user)),
      helper_(helperFactory() ? helperFactory()() : std::make_unique<VarrowLaneAgent>()),
      contactHost_(randomContactHost()),
      log_(accountUserId),
      registration_(*helper_, *this, user_, contactHost_, legs_, registrationStatus, log_, lifetime_,
                    {.registered =
                         [this] {
                           dialogs_.start();
                           recovery_.resumeAfterRegistration();
                         },
                     .transportLost = [this] { recovery_.beginForAllCalls(QStringLiteral("transport down")); }}),
      pull_(legs_, *helper_, registration_, pullableCalls, isPullingCall, pullingCallId, log_),
      dialogs_(legs_, *helper_, registration_, pullableCalls, log_),
      recovery_(legs_, callbacks, *helper_, registration_, log_, lifetime_),
      calls_(legs_, callbacks, *helper_, user_, pull_, log_, lifetime_) {}

SipAccountLane::~SipAccountLane() {
  // The lane's coroutines and stack callbacks check this flag rather than a QPointer: destroying the members
  // (the agent above all) can still call back into the lane, which must find it gone, and a QPointer is
  // cleared only after the members are.
  lifetime_.end();
  // The agent goes only with the members, after this body, so it must stop reporting to the lane
  // first.
  helper_->removeListener(this);
}

void SipAccountLane::registrationStateChanged(const varrow::RegistrationState& state) {
  registration_.registrationStateChanged(state);
}

void SipAccountLane::transportStateChanged(const varrow::TransportState& state) {
  registration_.transportStateChanged(state);
}

void SipAccountLane::callStateChanged(varrow::Call& call, const varrow::CallState& state) {
  handleCallEvent(laneCallEventOf(call, state));
}

// The event must carry a call, as its id is read at once. Recovery tracks the change before calls_
// acts on it.
void SipAccountLane::handleCallEvent(const LaneCallEvent& event) {
  log_.log(QStringLiteral("  Call state changed: %1 (call_id: %2)").arg(varrow::toString(event.state), event.call->id()));
  recovery_.track(event);
  calls_.handle(event);
}

void SipAccountLane::onNewNotify(const varrow::Notify& notify) {
  log_.debug(QStringLiteral("  New SIP NOTIFY received"));
  if (!notify.request) return;
  dialogs_.handleNotify(QString::fromStdString(notify.request->body));
}

// Recovery stops first, so that it does not try to restore calls that are being released.
QCoro::Task<> SipAccountLane::endDialogsForLogout(bool laneIsClosing) {
  recovery_.stop();
  co_await calls_.releaseForLogout(laneIsClosing);
}

QCoro::Task<> SipAccountLane::dispose() {
  // Taken before the first suspension: the lane may be destroyed during either wait, and after
  // that no member, not even the log, may be touched.
  const Lifetime::Token alive = lifetime_.token();
  log_.log(QStringLiteral("  Disposing SIP service..."));
  // Disposal of the registration is split in two: it begins before the calls are released and
  // finishes only once they are gone.
  registration_.beginDisposal();
  dialogs_.stop();
  co_await endDialogsForLogout(true);
  if (!alive) co_return;
  co_await registration_.finishDisposal();
  if (!alive) co_return;
  log_.log(QStringLiteral("  SIP service disposed and cleaned up"));
}

}  // namespace tolvane

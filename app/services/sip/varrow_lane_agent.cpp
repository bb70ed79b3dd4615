/*
 * Carries the lane's requests to the Varrow stack and turns what comes back into the program's
 * Qt-based types. The agent's methods go to its facade, while a call handle works directly on the
 * session it holds; laneCallEventOf() wraps that session in a new handle for each notice. Text
 * crosses as std::string on the stack's side and QString on the program's, with an absent name or
 * user read as empty. The outcomes of answering, transferring and dialog subscriptions arrive
 * later through events or callbacks, so a method's return is not yet its result.
 */
#include "services/sip/varrow_lane_agent.h"

#include "core/utils/app_logger.h"
#include "platform/rtc/peer_connection.h"
#include "varrow/dialog/dialog.h"
#include "varrow/message/incoming_message.h"
#include "varrow/subscriber/subscriber.h"
#include "varrow/uri/name_addr_header.h"
#include "varrow/uri/uri.h"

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

// Without a transport it only logs and returns. This class keeps no note of the request, so the
// registration that follows a connect has to be asked for elsewhere.
void VarrowLaneAgent::registerNow() {
  if (!helper_.connected()) {
    logDebug(QStringLiteral("register() deferred until the transport connects"));
    return;
  }
  helper_.registerNow();
}

void VarrowLaneAgent::unregister(std::function<void(bool answered)> done) { helper_.unregister(std::move(done)); }

// The call must be a VarrowLaneCall: the reference cast throws std::bad_cast for any other
// LaneCall.
void VarrowLaneAgent::answer(LaneCall& call, const QVariantMap& mediaConstraints) {
  varrow::SessionOptions options = helper_.buildCallOptions(true);
  // Overrides whatever constraints the facade's options brought, so the caller decides what is
  // captured.
  options.mediaConstraints = mediaConstraints;
  // The answer runs on by itself; its outcome arrives as the session's events.
  [[maybe_unused]] auto answering = dynamic_cast<VarrowLaneCall&>(call).session()->answer(std::move(options));
}

namespace {

// Ties one subscriber's events to the lane's callbacks. The callbacks sit in a block that this
// object alone owns for good; the handlers hold it weakly and lock it only while they run. A
// handler firing after forget() therefore does nothing, and a callback that drops the subscription
// does not destroy the function it is running in.
class VarrowDialogSubscription final : public LaneDialogSubscription {
 public:
  VarrowDialogSubscription(std::shared_ptr<varrow::Subscriber> subscriber, DialogSubscriptionEvents events)
      : subscriber_(std::move(subscriber)), events_(std::make_shared<DialogSubscriptionEvents>(std::move(events))) {
    std::weak_ptr<DialogSubscriptionEvents> weak = events_;
    accepted_ = subscriber_->on<varrow::EventAccepted>([weak](const varrow::EventAccepted&) {
      if (auto events = weak.lock(); events && events->accepted) events->accepted();
    });
    // The stack tells of a NOTIFY with a body as such and of one without only by the state it brings.
    const auto notified = [weak] {
      if (auto events = weak.lock(); events && events->notified) events->notified();
    };
    // These three lead to the same callback, so its receiver learns that a NOTIFY came but not
    // which state it brought.
    pending_ = subscriber_->on<varrow::EventPending>([notified](const varrow::EventPending&) { notified(); });
    active_ = subscriber_->on<varrow::EventActive>([notified](const varrow::EventActive&) { notified(); });
    notify_ = subscriber_->on<varrow::EventNotify>([notified](const varrow::EventNotify&) { notified(); });
    terminated_ = subscriber_->on<varrow::EventTerminated>([weak](const varrow::EventTerminated& e) {
      // A termination without a code is reported as -1 and one without a reason as an empty
      // string, so the receiver must not take -1 for a SIP status.
      if (auto events = weak.lock(); events && events->terminated)
        events->terminated(e.terminationCode.value_or(-1), e.reason.value_or(QString()));
    });
  }
  // Dropping the handle silences the callbacks but does not itself call the subscriber's
  // terminate().
  ~VarrowDialogSubscription() override { forget(); }
  void terminate() override {
    // Comes first so that the end brought about here is not reported back through the terminated
    // callback.
    forget();
    try {
      // A failure of the stack is only logged; the caller has already let go of the subscription
      // and gets no exception derived from std::exception.
      subscriber_->terminate();
    } catch (const std::exception& e) {
      logDebug(QStringLiteral("dialog subscription terminate failed: ") + QString::fromUtf8(e.what()));
    }
  }

 private:
  // Runs a second time from the destructor after terminate(), so removing a handler that is
  // already gone has to stay harmless.
  void forget() {
    subscriber_->remove<varrow::EventAccepted>(accepted_);
    subscriber_->remove<varrow::EventPending>(pending_);
    subscriber_->remove<varrow::EventActive>(active_);
    subscriber_->remove<varrow::EventNotify>(notify_);
    subscriber_->remove<varrow::EventTerminated>(terminated_);
    // Releases the lasting reference to the callbacks, which makes every later weak.lock() come
    // back empty.
    events_.reset();
  }

  std::shared_ptr<varrow::Subscriber> subscriber_;
  std::shared_ptr<DialogSubscriptionEvents> events_;
  varrow::EventHandler<varrow::EventAccepted> accepted_;
  varrow::EventHandler<varrow::EventPending> pending_;
  varrow::EventHandler<varrow::EventActive> active_;
  varrow::EventHandler<varrow::EventNotify> notify_;
  varrow::EventHandler<varrow::EventTerminated> terminated_;
};

}  // namespace

// The callbacks are hooked up once helper_.subscribe() has returned, so they hear what the
// subscriber emits from then on. The caller owns the returned handle and must keep it for as long
// as it wants the events.
std::unique_ptr<LaneDialogSubscription> VarrowLaneAgent::subscribeDialogs(const std::string& target,
                                                                          DialogSubscriptionEvents events) {
  return std::make_unique<VarrowDialogSubscription>(helper_.subscribe(target), std::move(events));
}

// A canceled call counts as ended too. The state is read afresh, so a handle kept past the end of
// its call still answers correctly.
bool VarrowLaneCall::isEnded() const {
  const varrow::RtcSessionState state = session_->state();
  return state == varrow::RtcSessionState::terminated || state == varrow::RtcSessionState::canceled;
}

void VarrowLaneCall::terminate(std::optional<int> statusCode) {
  varrow::TerminateOptions options;
  options.status_code = statusCode;
  session_->terminate(options);
}

// Gives two answers: the returned bool comes straight from the session's hold or unhold, and the
// outcome comes through done.
bool VarrowLaneCall::changeHold(bool hold, std::function<void(bool accepted)> done) {
  return hold ? session_->hold(std::move(done)) : session_->unhold(std::move(done));
}

// A REFER travels inside a dialog, so the state alone is not enough: the session must hold a
// dialog as well. waitingForAck already counts, so a transfer need not wait for the ACK.
bool VarrowLaneCall::isReferReady() const {
  const varrow::RtcSessionState state = session_->state();
  return (state == varrow::RtcSessionState::waitingForAck || state == varrow::RtcSessionState::confirmed) &&
         session_->dialog();
}

// The tags are seen from this side: local is ours, remote the far end's. refer() relies on this
// when it swaps them. The ids are copies and stay usable after the dialog is gone; without a
// dialog the result is empty.
std::optional<LaneDialogIds> VarrowLaneCall::dialogIds() const {
  const auto& dialog = session_->dialog();
  if (!dialog) return std::nullopt;
  const varrow::DialogId& id = dialog->id();
  return LaneDialogIds{QString::fromStdString(id.call_id), QString::fromStdString(id.local_tag),
                       QString::fromStdString(id.remote_tag)};
}

// Accepted and Rejected tell how the REFER request itself was answered, Succeeded and Failed how
// the referred call went, so Accepted is not the end of a transfer. True means only that the
// session took the request up. As an example of the swap, replaces with call id c1, local tag a
// and remote tag b becomes the target c1, b, a.
bool VarrowLaneCall::refer(const QString& target, const QStringList& headers,
                           const std::optional<LaneDialogIds>& replaces, std::function<void(ReferProgress)> progress) {
  varrow::ReferOptions options;
  for (const QString& header : headers) options.extraHeaders.push_back(header.toStdString());
  // The Replaces names the dialog as its other party knows it: their tag is the to-tag.
  if (replaces)
    options.replaces = varrow::ReplacesTarget{replaces->callId.toStdString(), replaces->remoteTag.toStdString(),
                                              replaces->localTag.toStdString()};
  // A new event manager for each transfer keeps its progress apart from that of an earlier one.
  // Each handler copies progress because it may run after this method has returned.
  auto handlers = std::make_shared<varrow::EventManager>();
  handlers->on<varrow::EventReferRequestSucceeded>([progress](const auto&) { progress(ReferProgress::Accepted); });
  handlers->on<varrow::EventReferRequestFailed>([progress](const auto&) { progress(ReferProgress::Rejected); });
  handlers->on<varrow::EventReferAccepted>([progress](const auto&) { progress(ReferProgress::Succeeded); });
  handlers->on<varrow::EventReferFailed>([progress](const auto&) { progress(ReferProgress::Failed); });
  options.eventHandlers = handlers;
  return session_->refer(target.toStdString(), std::move(options)) != nullptr;
}

void VarrowLaneCall::setMuted(bool muted) {
  if (muted)
    session_->mute(true, false);
  else
    session_->unmute(true, false);
  // The session's switch covers the tracks it captured; a track put on a sender later (a microphone
  // restart) is covered here.
  if (auto* connection = session_->connection()) {
    // A sender without a track, as detachMicrophone() leaves it, is passed over;
    // attachMicrophone() consults the session's mute when it puts a new track there.
    for (const auto& sender : connection->getSenders())
      if (sender->track() && sender->track()->kind() == QLatin1String("audio")) sender->track()->setEnabled(!muted);
  }
}

// Gathers the possible names of the far end side by side without choosing among them; a source
// that is missing leaves its field empty.
RemoteIdentitySources VarrowLaneCall::remoteIdentity() const {
  RemoteIdentitySources sources;
  if (const auto& identity = session_->remote_identity()) {
    if (identity->uri()) sources.identityUser = QString::fromStdString(identity->uri()->user().value_or(""));
    sources.identityDisplayName = QString::fromStdString(identity->display_name().value_or(""));
  }
  // Only a received INVITE names the far end in its From; ours names us.
  if (const auto& invite = session_->incomingRequest()) {
    if (invite->from && invite->from->display_name())
      sources.inviteFromDisplayName = QString::fromStdString(*invite->from->display_name());
    // Read apart from the parsed name, so the header is there even when the From carries no
    // display name.
    if (const auto from = invite->getHeader("From")) sources.inviteFromHeader = QString::fromStdString(*from);
    sources.inviteRawText = QString::fromStdString(invite->data);
  }
  return sources;
}

namespace {

// A missing identity or URI gives a null QString, a URI without a user an empty one that is not
// null, so callers should test isEmpty().
QString userOf(const std::shared_ptr<varrow::NameAddrHeader>& identity) {
  return identity && identity->uri() ? QString::fromStdString(identity->uri()->user().value_or("")) : QString();
}

}  // namespace

// Takes a snapshot by value. The request part is filled only for a call whose INVITE was received,
// so its absence marks a call without one.
SipCallView VarrowLaneCall::callView() const {
  SipCallView view;
  view.localIdentity = userOf(session_->local_identity());
  view.remoteIdentity = userOf(session_->remote_identity());
  if (const auto& identity = session_->remote_identity())
    view.remoteDisplayName = QString::fromStdString(identity->display_name().value_or(""));
  const auto& invite = session_->incomingRequest();
  if (!invite) return view;
  SipRequestView& r = view.request.emplace();
  if (invite->ruri) {
    r.requestUri = QString::fromStdString(invite->ruri->toString());
    r.requestUriUser = QString::fromStdString(invite->ruri->user().value_or(""));
  }
  if (invite->to) {
    r.to = QString::fromStdString(invite->to->toString());
    r.toUser = userOf(invite->to);
  }
  if (invite->from) {
    r.from = QString::fromStdString(invite->from->toString());
    r.fromDisplayName = QString::fromStdString(invite->from->display_name().value_or(""));
  }
  // Each name gives one pair holding its values in order: a header with two entries becomes one
  // name with two strings. The raw text is taken by its length, so it need not end in a zero byte.
  for (const auto& [name, entries] : invite->headers) {
    QStringList values;
    for (const varrow::HeaderEntry& entry : entries)
      values << QString::fromUtf8(entry.raw.data(), static_cast<qsizetype>(entry.raw.size()));
    r.headers.append({QString::fromStdString(std::string(name)), values});
  }
  r.raw = QString::fromStdString(invite->data);
  return view;
}

// Empty while the session has no direction; any value but incoming reads as Outgoing.
std::optional<CallDirection> VarrowLaneCall::direction() const {
  const auto direction = session_->direction();
  if (!direction) return std::nullopt;
  return *direction == varrow::Direction::incoming ? CallDirection::Incoming : CallDirection::Outgoing;
}

// Each notice gets a newly made handle, so two events of one call carry different pointers:
// compare calls by id(), not by address.
LaneCallEvent laneCallEventOf(const varrow::Call& call, const varrow::CallState& state) {
  LaneCallEvent event;
  event.state = state.state;
  event.call = std::make_shared<VarrowLaneCall>(call.session());
  event.originator = state.originator;
  // Without a cause the status code and failure text stay as the event was built.
  if (state.cause) {
    event.statusCode = state.cause->status_code;
    event.failureText = state.cause->toString();
  }
  // Only the request that ended the call is looked at. A Reason such as SIP;cause=200;text="Call
  // pulled" sets the flag; the match is case-sensitive, so "call pulled" would not.
  if (state.state == varrow::CallStateEnum::ENDED && state.request) {
    const auto reason = state.request->getHeader("Reason");
    event.pulledAway = reason && QString::fromStdString(*reason).contains(QStringLiteral("Call pulled"));
  }
  event.hasStream = state.stream != nullptr;
  event.stream = state.stream;
  return event;
}

}  // namespace tolvane

#pragma once

// A user agent that sends nothing: it records what the lane asks of it, and the test plays the stack's
// transport and registration events. `holdStarts` makes every start wait until the test releases it, so an
// attempt can be overtaken while it waits.

#include "core/async.h"
#include "services/sip/lane_call.h"
#include "services/sip/sip_account_lane.h"
#include "scripted_media.h"

#include <QCoro/QCoroTask>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

namespace tolvane::test {

// A dialog subscription the test accepts or ends through its events.
struct ScriptedSubscription : LaneDialogSubscription {
  void terminate() override { *terminated = true; }
  std::shared_ptr<bool> terminated = std::make_shared<bool>(false);
};

class ScriptedAgent : public LaneAgent {
 public:
  QCoro::Task<> start(varrow::UaSettings settings) override {
    starts.push_back(std::move(settings));
    if (holdStarts) {
      const Completion gate = startGate;
      co_await gate;
    }
  }
  QCoro::Task<> stop() override {
    ++stops;
    co_return;
  }
  void registerNow() override { ++registers; }
  bool call(const std::string& target, bool voiceOnly, const std::vector<std::string>& headers,
            const QVariantMap& customOptions) override {
    calls.push_back({target, voiceOnly, headers, customOptions});
    if (!callThrows.empty()) throw std::runtime_error(callThrows);
    return callSucceeds;
  }
  void answer(LaneCall& call, const QVariantMap& mediaConstraints) override {
    if (!answerThrows.empty()) throw std::runtime_error(answerThrows);
    answers.push_back({call.id(), mediaConstraints});
  }
  void terminateSessions() override { ++terminateAll; }
  bool knowsCall(const QString& callId) override { return !forgottenCalls.contains(callId); }
  bool holdsDialog(const QString& sipCallId) override { return heldDialogs.contains(sipCallId); }
  void closeSocketForNetworkChange() override { ++socketCloses; }
  std::unique_ptr<LaneDialogSubscription> subscribeDialogs(const std::string& target,
                                                           DialogSubscriptionEvents events) override {
    if (!subscribeThrows.empty()) throw std::runtime_error(subscribeThrows);
    auto subscription = std::make_unique<ScriptedSubscription>();
    subscriptions.push_back({target, std::move(events), subscription->terminated});
    return subscription;
  }
  // A registrar that answers at once, or (`answerUnregister` false) never.
  void unregister(std::function<void(bool)> done) override {
    ++unregisters;
    if (!answerUnregister) return;
    registeredNow = false;
    done(true);
  }
  bool connected() const override { return connectedNow; }
  bool registered() const override { return registeredNow; }
  void addListener(varrow::VarrowHelperListener* listener) override {
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) listeners.push_back(listener);
  }
  void removeListener(varrow::VarrowHelperListener* listener) override { std::erase(listeners, listener); }

  void registration(varrow::RegistrationStateEnum state, std::optional<varrow::ErrorCause> cause = std::nullopt) {
    registeredNow = state == varrow::RegistrationStateEnum::REGISTERED;
    for (auto* listener : std::vector(listeners)) listener->registrationStateChanged({state, cause});
  }
  void transport(varrow::TransportStateEnum state) {
    for (auto* listener : std::vector(listeners)) listener->transportStateChanged({state});
  }

  struct PlacedCall {
    std::string target;
    bool voiceOnly;
    std::vector<std::string> headers;
    QVariantMap options;
  };
  struct Subscribed {
    std::string target;
    DialogSubscriptionEvents events;
    std::shared_ptr<bool> terminated;
  };
  std::vector<Subscribed> subscriptions;
  std::string subscribeThrows;
  std::vector<varrow::UaSettings> starts;
  std::vector<PlacedCall> calls;
  bool callSucceeds = true;
  std::string callThrows;
  std::vector<std::pair<QString, QVariantMap>> answers;
  std::string answerThrows;
  int terminateAll = 0;
  // Calls the user agent no longer holds; a dropped transport (`connectedNow` false); socket closes asked.
  std::set<QString> forgottenCalls;
  // The SIP dialogs its calls belong to, beyond those the lane is told of.
  std::set<QString> heldDialogs;
  bool connectedNow = true;
  int socketCloses = 0;
  std::vector<varrow::VarrowHelperListener*> listeners;
  int stops = 0;
  int registers = 0;
  int unregisters = 0;
  bool registeredNow = false;
  bool answerUnregister = true;
  bool holdStarts = false;
  Completion startGate;
};

// A call leg that records how it was terminated; `endOnTerminate` false plays a session that stays up.
class ScriptedCall : public LaneCall {
 public:
  explicit ScriptedCall(QString id) : id_(std::move(id)) {}
  QString id() const override { return id_; }
  bool isEnded() const override { return ended; }
  void terminate(std::optional<int> statusCode) override {
    terminations.push_back(statusCode);
    if (throwOnTerminate) throw std::runtime_error("terminate refused");
    if (endOnTerminate) ended = true;
  }
  // No media connection and no INVITE to name a queue by.
  rtc::PeerConnection* peerConnection() const override { return nullptr; }
  SipCallView callView() const override { return {}; }
  RemoteIdentitySources remoteIdentity() const override { return remote; }
  std::optional<CallDirection> direction() const override { return placedBy; }
  // A hold change is sent unless `holdSendable` is false; the test answers it through `answerHold`.
  bool changeHold(bool hold, std::function<void(bool)> done) override {
    if (!holdSendable || heldLocally == hold) return false;
    heldLocally = hold;
    holdRequests.push_back(hold);
    pendingHoldAnswer = [this, hold, done = std::move(done)](bool accepted) {
      if (!accepted) heldLocally = !hold;
      done(accepted);
    };
    return true;
  }
  void answerHold(bool accepted) { std::exchange(pendingHoldAnswer, nullptr)(accepted); }
  bool isLocallyHeld() const override { return heldLocally; }
  void setMuted(bool muted) override { mutes.push_back(muted); }
  void sendDtmf(const QString& tone) override {
    if (!std::all_of(tone.begin(), tone.end(), [](QChar c) { return QStringLiteral("0123456789*#ABCD").contains(c); }))
      throw std::invalid_argument("not a tone");
    tones << tone;
  }
  bool isReferReady() const override { return referReady && !ended; }
  std::optional<LaneDialogIds> dialogIds() const override { return dialog; }
  std::shared_ptr<LaneCallMedia> media() const override { return mediaHandle; }
  // A REFER is sent when `referSendable`; the test plays the far end's answers through `referProgress`.
  bool refer(const QString& target, const QStringList& headers, const std::optional<LaneDialogIds>& replaces,
             std::function<void(ReferProgress)> progress) override {
    if (!referSendable) return false;
    refers.push_back({target, headers, replaces});
    referProgress = std::move(progress);
    return true;
  }

  // The call's media; none plays a session without a peer connection.
  std::shared_ptr<ScriptedMedia> mediaHandle;
  bool ended = false;
  bool endOnTerminate = true;
  bool throwOnTerminate = false;
  std::vector<std::optional<int>> terminations;
  RemoteIdentitySources remote;
  std::optional<CallDirection> placedBy;
  bool holdSendable = true;
  bool heldLocally = false;
  std::vector<bool> holdRequests;
  std::function<void(bool)> pendingHoldAnswer;
  std::vector<bool> mutes;
  QStringList tones;
  bool referReady = true;
  bool referSendable = true;
  std::optional<LaneDialogIds> dialog;
  struct Refer {
    QString target;
    QStringList headers;
    std::optional<LaneDialogIds> replaces;
  };
  std::vector<Refer> refers;
  std::function<void(ReferProgress)> referProgress;

 private:
  QString id_;
};

// Installs a lane factory that makes scripted agents, and forgets it at the end of the scope.
class ScriptedAgents {
 public:
  ScriptedAgents() {
    SipAccountLane::setHelperFactory([this] {
      auto agent = std::make_unique<ScriptedAgent>();
      made.push_back(agent.get());
      agent->holdStarts = holdStarts;
      return agent;
    });
  }
  ~ScriptedAgents() { SipAccountLane::setHelperFactory(nullptr); }
  ScriptedAgent& last() { return *made.back(); }

  std::vector<ScriptedAgent*> made;
  bool holdStarts = false;
};

}  // namespace tolvane::test

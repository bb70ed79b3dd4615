#pragma once

// What a lane asks of the SIP stack for its account: start and stop the user agent, register and
// un-register, place and end calls, and report transport, registration and call changes to a listener. The
// program's agent is the stack's facade behind `VarrowLaneAgent`; the engine's tests script one.
//
// `start` and `stop` are awaited: a lane re-checks after each that its attempt is still the newest, so an
// agent that takes its time (a scripted one, or a later stack) cannot act for an overtaken attempt.

#include "services/sip/lane_call.h"
#include "varrow/varrow_helper/call.h"
#include "varrow/varrow_helper/ua_settings.h"

#include <QCoro/QCoroTask>

#include <QVariantMap>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

// One running subscription to the account's own dialogs; its NOTIFYs reach the agent's listener.
class LaneDialogSubscription {
 public:
  virtual ~LaneDialogSubscription() = default;
  // Ends it with the final SUBSCRIBE; nothing more is reported.
  virtual void terminate() = 0;
};

struct DialogSubscriptionEvents {
  std::function<void()> accepted;
  // A NOTIFY of the subscription was taken, with or without a body (a server with nothing to report may
  // send none).
  std::function<void()> notified;
  std::function<void(int code, QString reason)> terminated;
};

class LaneAgent {
 public:
  virtual ~LaneAgent() = default;

  // Builds and starts a user agent for the settings (a running one is replaced); throws for settings the
  // stack refuses.
  virtual QCoro::Task<> start(varrow::UaSettings settings) = 0;
  virtual QCoro::Task<> stop() = 0;
  // REGISTER now. While the transport still connects nothing is sent: the agent registers by itself as soon
  // as it connects, and a REGISTER written earlier would only fail.
  virtual void registerNow() = 0;
  // The forced un-REGISTER ("Expires: 0", "X-Push-Logout: 1"); `done` hears whether the registrar answered,
  // false at once without a user agent.
  virtual void unregister(std::function<void(bool answered)> done) = 0;
  virtual bool connected() const = 0;
  virtual bool registered() const = 0;

  // Places a call when the transport is connected (false otherwise: nothing sent). `customOptions` as the
  // facade's `call` takes them ("from_uri", "from_display_name", "mediaConstraints", ...). Throws for a target
  // that is no SIP address.
  virtual bool call(const std::string& target, bool voiceOnly, const std::vector<std::string>& headers,
                    const QVariantMap& customOptions) = 0;
  // Answers a ringing received call with the agent's call options and `mediaConstraints`; throws when the
  // call does not ring.
  virtual void answer(LaneCall& call, const QVariantMap& mediaConstraints) = 0;
  // Ends every session of the user agent; throws without one.
  virtual void terminateSessions() = 0;
  // The user agent still holds the call `callId` (it forgets a call once its session is over).
  virtual bool knowsCall(const QString& callId) = 0;
  // Whether one of its calls, in whatever state, belongs to the SIP dialog with this Call-ID.
  virtual bool holdsDialog(const QString& sipCallId) = 0;
  // Drops the signalling socket; the transport reconnects as after any loss.
  virtual void closeSocketForNetworkChange() = 0;
  // Subscribes to the "dialog" events of `target` (the SUBSCRIBE goes out now); throws when it cannot.
  virtual std::unique_ptr<LaneDialogSubscription> subscribeDialogs(const std::string& target,
                                                                   DialogSubscriptionEvents events) = 0;

  virtual void addListener(varrow::VarrowHelperListener* listener) = 0;
  virtual void removeListener(varrow::VarrowHelperListener* listener) = 0;
};

}  // namespace tolvane

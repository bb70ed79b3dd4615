#pragma once

// The stack's front door for one account: the engine fills a UaSettings, starts the helper and drives the
// account through it, while the helper reports transport and registration changes to its listeners.
//
// This is the registration half of the facade (start, stop, register, unregister, the listeners); calls,
// subscriptions and messages join it with the call sessions.

#include "varrow/helper/ua_settings.h"
#include "varrow/helper/varrow_helper_listener.h"
#include "varrow/ua/ua.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

namespace varrow {

class VarrowHelper {
 public:
  VarrowHelper();
  // Virtual so that the engine's tests can stand in for the user agent.
  virtual ~VarrowHelper();
  VarrowHelper(const VarrowHelper&) = delete;
  VarrowHelper& operator=(const VarrowHelper&) = delete;

  // Stops and replaces a running user agent, builds a new one from `settings` and starts it (the transport
  // connects; registering waits for `registerNow`). Throws for a settings record without a WebSocket URL or
  // transport type, or with an invalid URL; errors while building the user agent itself are logged.
  virtual QCoro::Task<> start(UaSettings settings);
  virtual QCoro::Task<> stop();
  // REGISTER with the configured lifetime; the outcome arrives as registration events. While the transport
  // is still connecting the agent registers as soon as it connects.
  virtual void registerNow();
  // A forced un-REGISTER ("Expires: 0", "X-Push-Logout: 1"): true once the registrar answered, false on a
  // transport error or time-out, and false without a user agent.
  virtual QCoro::Task<bool> unregister();
  virtual bool connected() const;
  virtual bool registered() const;

  void addVarrowHelperListener(VarrowHelperListener* listener);
  void removeVarrowHelperListener(VarrowHelperListener* listener);

  UA* ua() const { return _ua.get(); }

 protected:
  // The listeners in the order they were added; a dispatch works on a copy.
  void notifyRegistrationState(const RegistrationState& state);
  void notifyTransportState(const TransportState& state);

 private:
  bool isListening(VarrowHelperListener* listener) const;

  std::unique_ptr<UA> _ua;
  // A replaced user agent lives on until its own close is done; its late events still reach the listeners.
  std::vector<std::unique_ptr<UA>> _retired;
  std::vector<VarrowHelperListener*> _listeners;
};

}  // namespace varrow

#pragma once

// The stack's front door for one SIP account: the telephony engine fills a `UaSettings`, starts the helper,
// and drives registration, calls and subscriptions through it; the helper reports to its listeners. Every
// call gets a `Call` (kept by session id) and a fixed set of handlers that turn session events into call
// states.

#include "varrow/event_manager/event_manager.h"
#include "varrow/rtc_session/rtc_session.h"
#include "varrow/varrow_helper/call.h"
#include "varrow/varrow_helper/ua_settings.h"

#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varrow {

class Subscriber;
class UA;

class VarrowHelper final : public EventManager {
 public:
  // How long a new stream waits before it is reported, so the call's other states go first.
  static constexpr qint64 kStreamReportDelayMs = 100;

  VarrowHelper();
  ~VarrowHelper() override;
  VarrowHelper(const VarrowHelper&) = delete;
  VarrowHelper& operator=(const VarrowHelper&) = delete;

  // Builds and starts a user agent for the settings (a running one is stopped first). Throws
  // ConfigurationError without a transport type, or without the WebSocket address for WS: there is no
  // built-in server. Errors of the user agent's own configuration are logged, and the helper stays unstarted.
  void start(const UaSettings& settings);
  void stop();
  void registerNow();
  // `done` hears whether the registrar answered; false at once before `start`.
  void unregister(std::function<void(bool)> done = {});
  // Places a call when the transport is connected (false otherwise, nothing sent). `customOptions` may hold
  // "from_uri", "from_display_name", "anonymous", "sessionTimersExpires", and maps merged over the defaults:
  // "mediaConstraints", "pcConfig". Throws TypeError for a target that is no SIP address.
  bool call(const std::string& target, bool voiceOnly = false, const std::vector<std::string>& headers = {},
            const QVariantMap& customOptions = {});
  SessionOptions buildCallOptions(bool voiceOnly = false);
  // A subscription to the "dialog" events of `target`, already sent; its NOTIFYs reach `onNewNotify`.
  std::shared_ptr<Subscriber> subscribe(const std::string& target);
  Call* findCall(const std::string& sessionId);
  // Whether one of the calls belongs to the SIP dialog with this Call-ID (a session id begins with it).
  bool hasCallOfDialog(const std::string& sipCallId) const;
  void terminateSessions(const TerminateOptions& options = {});
  // Drops the current socket; the transport reconnects as after any loss.
  void closeSocketForNetworkChange();
  bool connected() const;
  bool registered() const;
  UA* ua() const { return _ua.get(); }
  // Replaced agents kept, and those of them not yet closed.
  std::size_t retiredAgents() const { return _retired.size(); }
  std::size_t closingAgents() const;

  void addVarrowHelperListener(VarrowHelperListener* listener);
  void removeVarrowHelperListener(VarrowHelperListener* listener);

 private:
  void _hookUa(UA& ua);
  void _newCall(const std::shared_ptr<RTCSession>& session);
  std::shared_ptr<EventManager> _callHandlers();
  void _notifyCallState(const RTCSession* session, const CallState& state);
  template <class F>
  void _forEachListener(F&& notify);

  std::unique_ptr<UA> _ua;
  // User agents replaced by a later `start`, kept while they close (their sessions' last events still arrive);
  // the next `start` drops those that have finished.
  std::vector<std::unique_ptr<UA>> _retired;
  std::optional<UaSettings> _uaSettings;
  // Shared so that a notification keeps its call alive: a listener may end the call (a 603 to a new INVITE)
  // while later listeners are still to be told about it.
  std::map<std::string, std::shared_ptr<Call>> _calls;
  std::vector<VarrowHelperListener*> _listeners;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace varrow

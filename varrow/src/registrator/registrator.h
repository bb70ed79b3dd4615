#pragma once

// Keeps one account registered: REGISTER with the UA's contact, a refresh before the binding lapses, the
// Min-Expires of a 423, the un-REGISTER with the push-logout header, and the UA's registration events.

#include "varrow/core/clock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varrow {

class UA;
class URI;
class IncomingResponse;
struct ErrorCause;

class Registrator {
 public:
  explicit Registrator(UA& ua);
  ~Registrator();
  Registrator(const Registrator&) = delete;
  Registrator& operator=(const Registrator&) = delete;

  void registerNow();
  // `done` learns whether the registrar gave a final answer (true also when nothing was to be removed).
  void unregister(bool force = false, std::function<void(bool)> done = {});
  void close();
  void onTransportClosed();
  void setExtraContactUriParams(const std::map<std::string, std::string>& params);

  bool registered() const { return _registered; }
  std::int64_t expires() const { return _expires; }
  const std::string& contact() const { return _contact; }
  const std::string& callId() const { return _callId; }

  // The delay of the next refresh for a granted lifetime in seconds.
  static qint64 refreshDelayMs(std::int64_t granted);

 private:
  void receiveResponse(const std::shared_ptr<IncomingResponse>& response);
  void registrationFailure(int code, const std::string& reason, const std::string& cause);
  void unregistered(std::optional<int> code, std::optional<std::string> cause, const std::string& reason);
  void stopTimer();
  void onRefresh();

  UA& _ua;
  std::shared_ptr<URI> _registrar;
  std::int64_t _expires;
  std::string _callId;
  std::int64_t _cseq = 0;
  std::shared_ptr<URI> _toUri;
  TimerId _refreshTimer = 0;
  bool _registering = false;
  bool _registered = false;
  std::string _contact;
  std::vector<std::string> _extraHeaders;
  std::string _extraContactParams;
  // Handlers of requests in flight check it, so an answer after the registrator is gone does nothing.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace varrow

#pragma once

// What the messages need of the rest of the stack, as small interfaces: the user agent's configuration and
// its server transactions, the transport a request came on, and the server transaction that sends a reply.
// The user agent, the transports and the transactions implement them; tests use fakes.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varrow {

class URI;
class IncomingMessage;
class IncomingRequest;

class UserAgentContext {
 public:
  virtual ~UserAgentContext() = default;
  // The configured address of record and display name (From of the stack's requests).
  virtual std::shared_ptr<URI> configuredUri() const = 0;
  virtual std::optional<std::string> configuredDisplayName() const = 0;
  // The five characters that begin every Call-ID the stack makes.
  virtual std::string callIdPrefix() const = 0;
  virtual std::string userAgentName() const = 0;
  // Whether the registered contact carries a public or a temporary GRUU.
  virtual bool contactHasGruu() const = 0;
  // Server transactions of one kind (INVITE or not): is one running under `branch`, and the requests that
  // the running ones serve.
  virtual bool hasServerTransaction(bool invite, std::string_view branch) const = 0;
  virtual std::vector<std::shared_ptr<IncomingRequest>> serverTransactionRequests(bool invite) const = 0;
};

class MessageTransport {
 public:
  virtual ~MessageTransport() = default;
  virtual bool send(const std::string& text) = 0;
};

class ServerTransactionSink {
 public:
  virtual ~ServerTransactionSink() = default;
  // Sends `response` (status `code`) and reports the outcome through the callbacks.
  virtual void receiveResponse(int code, std::shared_ptr<IncomingMessage> response, std::function<void()> onSuccess,
                               std::function<void()> onFailure) = 0;
};

class InviteClientTransactionHandle {
 public:
  virtual ~InviteClientTransactionHandle() = default;
  // Sends a CANCEL for the INVITE, with the given Reason header value when one is given.
  virtual void cancel(std::optional<std::string> reason) = 0;
};

}  // namespace varrow

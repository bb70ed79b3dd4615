/*
 * Lets a test drive the message code without a network or a running stack. The test sets public
 * fields to choose what the user agent answers, then reads what was sent or replied from plain
 * vectors, in call order.
 */
#pragma once

// Stand-ins for the user agent, the transport and the server transaction that messages talk to.

#include <memory>
#include <string>
#include <vector>

#include "varrow/message/incoming_message.h"
#include "varrow/uri/uri.h"

namespace varrow::test {

class FakeUserAgent : public UserAgentContext {
 public:
  std::string prefix = "abcde";
  bool gruu = false;
  std::vector<std::string> inviteBranches, otherBranches;
  std::vector<std::shared_ptr<IncomingRequest>> inviteRequests, otherRequests;

  std::shared_ptr<URI> configuredUri() const override { return std::make_shared<URI>("sip", "me", "pbx"); }
  std::optional<std::string> configuredDisplayName() const override { return std::nullopt; }
  std::string callIdPrefix() const override { return prefix; }
  std::string userAgentName() const override { return "test"; }
  bool contactHasGruu() const override { return gruu; }
  // INVITE branches and the others are separate lists, so a branch known in one is unknown in the
  // other. Branches compare as exact text.
  bool hasServerTransaction(bool invite, std::string_view branch) const override {
    for (const auto& b : invite ? inviteBranches : otherBranches)
      if (b == branch) return true;
    return false;
  }
  std::vector<std::shared_ptr<IncomingRequest>> serverTransactionRequests(bool invite) const override {
    return invite ? inviteRequests : otherRequests;
  }
};

class FakeTransport : public MessageTransport {
 public:
  std::vector<std::string> sent;
  bool send(const std::string& text) override {
    sent.push_back(text);
    return true;
  }
};

// A transport that can send nothing.
class FailingTransport : public MessageTransport {
 public:
  bool send(const std::string&) override { return false; }
};

class FakeServerTransaction : public ServerTransactionSink {
 public:
  std::vector<std::pair<int, std::string>> responses;
  // Keeps the text of the response under its code and reports success before returning, so a
  // reply's success callback has already run when reply() comes back. The failure callback is
  // never called.
  void receiveResponse(int code, std::shared_ptr<IncomingMessage> response, std::function<void()> onSuccess,
                       std::function<void()>) override {
    responses.emplace_back(code, response->data);
    if (onSuccess) onSuccess();
  }
};

}  // namespace varrow::test

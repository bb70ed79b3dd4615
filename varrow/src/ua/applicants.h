#pragma once

// Short-lived handlers of an out-of-dialog MESSAGE or OPTIONS: announce the request through the user
// agent's event, answer 200 unless someone answered during the event, and close.

#include "varrow/event_manager/event_manager.h"
#include "varrow/message/incoming_message.h"

#include <memory>

namespace varrow {

class UA;

class Applicant : public EventManager, public std::enable_shared_from_this<Applicant> {
 public:
  explicit Applicant(UA* ua) : _ua(ua) {}
  void close();
  bool replied = false;

 protected:
  UA* _ua;
};

class Message final : public Applicant {
 public:
  using Applicant::Applicant;
  void init_incoming(const std::shared_ptr<IncomingRequest>& request);
  std::optional<Direction> direction;
};

class Options final : public Applicant {
 public:
  using Applicant::Applicant;
  void init_incoming(const std::shared_ptr<IncomingRequest>& request);
};

}  // namespace varrow

/*
 * Offers a request to the agent's listeners, sends 200 if `replied` is still unset afterwards,
 * then leaves the agent's set.
 */
#include "varrow/ua/applicants.h"

#include "varrow/ua/ua.h"

namespace varrow {

void Applicant::close() { _ua->destroyMessage(this); }

void Message::init_incoming(const std::shared_ptr<IncomingRequest>& request) {
  // Holds a reference, so the object survives `close`, which may drop the agent's one.
  auto self = std::static_pointer_cast<Message>(shared_from_this());
  direction = Direction::incoming;
  _ua->newMessage(self, Originator::remote, request);
  if (!replied) {
    replied = true;
    request->reply(200);
  }
  close();
}

void Options::init_incoming(const std::shared_ptr<IncomingRequest>& request) {
  auto self = std::static_pointer_cast<Options>(shared_from_this());
  _ua->newOptions(self, request);
  if (!replied) {
    replied = true;
    request->reply(200);
  }
  close();
}

}  // namespace varrow

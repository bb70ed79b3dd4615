#pragma once

// The far end of one call as this end shows it: the To or From of the INVITE at first, then the connected
// line the far end asserts in a re-INVITE or UPDATE (P-Asserted-Identity, or without one Remote-Party-ID),
// unless that only echoes the number this end asserted on its own INVITE.

#include "varrow/rtc_session/session_part_host.h"
#include "varrow/uri/name_addr_header.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace varrow {

struct EventType;
class IncomingRequest;

class ConnectedLineIdentity {
 public:
  // What the identity needs of its session.
  class Host : public virtual SessionPartHost {
   public:
    virtual void emitEvent(const EventType& event) = 0;

   protected:
    ~Host() = default;
  };

  explicit ConnectedLineIdentity(Host& host) : _host(host) {}

  // The identity the INVITE names, and for an outgoing call the P-Asserted-Identity it carries.
  void start(std::shared_ptr<NameAddrHeader> remote, const std::optional<std::string>& ownAssertedIdentity = {});
  const std::shared_ptr<NameAddrHeader>& remote() const { return _remote; }
  // Takes the identity `request` asserts; true when the remote identity changed.
  bool updateFrom(const IncomingRequest& request);
  // Tells the listeners (EventReInvite) that the identity changed with `request`.
  void notifyChanged(const std::shared_ptr<IncomingRequest>& request);

 private:
  bool _apply(const std::shared_ptr<NameAddrHeader>& identity, const QString& source);
  bool _echoesOwnNumber(const std::optional<std::string>& user) const;

  Host& _host;
  std::shared_ptr<NameAddrHeader> _remote;
  // The user part this end asserted on its own INVITE.
  std::optional<std::string> _ownAssertedUser;
};

}  // namespace varrow

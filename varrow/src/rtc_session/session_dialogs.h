#pragma once

// The dialogs of one call: the early ones (one per far end that answered with a tag, before the call was
// answered) and the confirmed one, which is an early one promoted or made new from the final answer.

#include "varrow/core/enums.h"
#include "varrow/dialog/dialog.h"
#include "varrow/rtc_session/session_part_host.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace varrow {

class IncomingMessage;
class IncomingRequest;
class OutgoingRequest;

class SessionDialogs {
 public:
  // What the dialogs need of their session: the owner their requests reach, and its failure when a dialog
  // cannot be made.
  class Host : public virtual SessionPartHost {
   public:
    virtual DialogOwner& dialogOwner() = 0;
    virtual void fail(Originator originator, const std::shared_ptr<IncomingRequest>& request,
                      std::optional<int> statusCode, const QString& cause,
                      const std::optional<QString>& reasonPhrase) = 0;

   protected:
    ~Host() = default;
  };

  explicit SessionDialogs(Host& host) : _host(host) {}
  SessionDialogs(const SessionDialogs&) = delete;
  SessionDialogs& operator=(const SessionDialogs&) = delete;

  // An early dialog (kept once per far end), or the confirmed one; false when it could not be made (the
  // session failed with 500).
  bool create(const std::shared_ptr<IncomingMessage>& message, DialogType type, bool early);
  // An in-dialog request through the confirmed dialog; throws InvalidStateError without one.
  std::shared_ptr<OutgoingRequest> sendRequest(SipMethod method, DialogRequestOptions options);
  const std::shared_ptr<Dialog>& confirmed() const { return _dialog; }
  int earlyCount() const { return static_cast<int>(_earlyDialogs.size()); }
  // An INVITE or UPDATE transaction of the confirmed dialog waits for its final answer, either way.
  bool transactionPending() const { return _dialog && (_dialog->uacPendingReply() || _dialog->uasPendingReply()); }
  // The confirmed dialog ended; it is let go if it is still this call's.
  void ended(const std::shared_ptr<Dialog>& dialog);
  // Ends every dialog but `kept` (the one a BYE still waits in for the ACK).
  void close(const std::shared_ptr<Dialog>& kept);

 private:
  Host& _host;
  std::shared_ptr<Dialog> _dialog;
  std::map<std::string, std::shared_ptr<Dialog>> _earlyDialogs;
};

}  // namespace varrow

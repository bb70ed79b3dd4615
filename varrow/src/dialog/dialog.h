#pragma once

// The peer-to-peer relationship an INVITE session or a subscription keeps with the other side: its id, the
// two CSeq counters, the route set, the remote target and the guards against crossing offers. It builds
// every in-dialog request its owner sends and screens every in-dialog request before the owner sees it.
//
// The owner holds the dialog (by shared pointer); the UA's dialog map only points at it, from creation
// until `terminate` (or the dialog's end, whichever comes first).

#include "varrow/event_manager/event_manager.h"
#include "varrow/utils/sip_method.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace varrow {

class UA;
class URI;
class IncomingMessage;
class IncomingRequest;
class OutgoingRequest;

class DialogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DialogId {
  std::string call_id, local_tag, remote_tag;
  // The key of the dialog in the UA's map: the three parts with nothing between them.
  std::string toString() const { return call_id + local_tag + remote_tag; }
  // From the keys call_id, local_tag and remote_tag (a missing key counts as empty).
  static DialogId fromMap(const std::map<std::string, std::string>& map);
};

enum class DialogType { UAC, UAS };

// What a dialog belongs to: a session or a subscriber.
class DialogOwner {
 public:
  virtual ~DialogOwner() = default;
  virtual UA& ownerUa() = 0;
  // Every in-dialog request that passed the dialog's checks.
  virtual void receiveRequest(const std::shared_ptr<IncomingRequest>& request) = 0;
};

struct DialogRequestOptions {
  std::vector<std::string> extraHeaders;
  // Receives the outcome of the request; a new empty manager when null.
  std::shared_ptr<EventManager> eventHandlers;
  std::optional<std::string> body;
};

class Dialog : public std::enable_shared_from_this<Dialog> {
 public:
  static constexpr int kEarly = 1;
  static constexpr int kConfirmed = 2;

  // `message` is the request this side answers (UAS) or the response to this side's request (UAC); a
  // response decides the state itself (early below 200). Throws DialogError "unable to create a Dialog
  // without Contact header field" when the message has no usable Contact; on success the dialog is in the
  // UA's map.
  static std::shared_ptr<Dialog> create(DialogOwner& owner, const std::shared_ptr<IncomingMessage>& message,
                                        DialogType type, int state = kConfirmed);
  ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // The answer that confirms an early dialog arrived.
  void update(const IncomingMessage& message, DialogType type);
  // Takes the dialog out of the UA's map; the object stays with its owner.
  void terminate();

  // Builds one in-dialog request, hands it to a DialogRequestSender and returns it at once.
  std::shared_ptr<OutgoingRequest> sendRequest(SipMethod method, DialogRequestOptions options = {});
  // An in-dialog request the UA routed here; it reaches the owner only when the checks let it through.
  void receiveRequest(const std::shared_ptr<IncomingRequest>& request);

  const DialogId& id() const { return _id; }
  int state() const { return _state; }
  DialogOwner& owner() const { return _owner; }
  UA& ua() const;

  std::optional<std::int64_t> localSeqnum() const { return _localSeqnum; }
  void setLocalSeqnum(std::optional<std::int64_t> value) { _localSeqnum = value; }
  std::optional<std::int64_t> remoteSeqnum() const { return _remoteSeqnum; }
  void setRemoteSeqnum(std::optional<std::int64_t> value) { _remoteSeqnum = value; }
  std::optional<std::int64_t> ackSeqnum() const { return _ackSeqnum; }
  const std::shared_ptr<URI>& localUri() const { return _localUri; }
  const std::shared_ptr<URI>& remoteUri() const { return _remoteUri; }
  const std::shared_ptr<URI>& remoteTarget() const { return _remoteTarget; }
  const std::vector<std::string>& routeSet() const { return _routeSet; }
  bool uacPendingReply() const { return _uacPendingReply; }
  void setUacPendingReply(bool pending) { _uacPendingReply = pending; }
  bool uasPendingReply() const { return _uasPendingReply; }
  void setUasPendingReply(bool pending) { _uasPendingReply = pending; }

  // The UA is going away before the dialog: forget it, so the dialog's end does not reach back into it.
  void detachFromUa();

 private:
  Dialog(DialogOwner& owner, UA& ua) : _owner(owner), _ua(&ua) {}
  std::shared_ptr<OutgoingRequest> createRequest(SipMethod method, const std::vector<std::string>& extraHeaders,
                                                 std::optional<std::string> body);
  bool checkInDialogRequest(const std::shared_ptr<IncomingRequest>& request);
  void leaveUa();

  DialogOwner& _owner;
  UA* _ua;
  bool _inUa = false;
  DialogId _id;
  int _state = kConfirmed;
  std::optional<std::int64_t> _localSeqnum;
  std::optional<std::int64_t> _remoteSeqnum;
  std::optional<std::int64_t> _ackSeqnum;
  std::shared_ptr<URI> _localUri;
  std::shared_ptr<URI> _remoteUri;
  std::shared_ptr<URI> _remoteTarget;
  std::vector<std::string> _routeSet;
  bool _uacPendingReply = false;
  bool _uasPendingReply = false;
};

}  // namespace varrow

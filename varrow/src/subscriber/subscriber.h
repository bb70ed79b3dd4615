#pragma once

// The client side of one SUBSCRIBE/NOTIFY subscription: the initial SUBSCRIBE, the dialog built from its
// first 2xx, refreshes at half the granted lifetime inside that dialog, the NOTIFYs of the dialog, and one
// EventTerminated that says why it ended.

#include "varrow/core/clock.h"
#include "varrow/dialog/dialog.h"
#include "varrow/event_manager/event_manager.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varrow {

class UA;
class IncomingRequest;
class IncomingResponse;

enum class SubscriberState { pending, active, terminated, init, notifyWait };
// "SubscriberState.active"
QString toString(SubscriberState state);

// EventTerminated carries the number of the code.
enum class SubscriberTerminationCode {
  subscribeResponseTimeout,
  subscribeTransportError,
  subscribeNonOkResponse,
  subscribeBadOkResponse,
  subscribeFailedAuthentication,
  unsubscribeTimeout,
  receiveFinalNotify,
  receiveBadNotify,
};
// "SubscriberTerminationCode.receiveFinalNotify"
QString toString(SubscriberTerminationCode code);

class Subscriber final : public EventManager, public DialogOwner, public std::enable_shared_from_this<Subscriber> {
 public:
  static constexpr std::int64_t kDefaultExpires = 900;
  static constexpr qint64 kUnsubscribeTimeoutMs = 30000;

  // A subscription to the "dialog" events of `target`; sends nothing yet.
  static std::shared_ptr<Subscriber> create(UA& ua, std::string target);
  ~Subscriber() override;
  Subscriber(const Subscriber&) = delete;
  Subscriber& operator=(const Subscriber&) = delete;

  // The initial SUBSCRIBE, or a refresh once the subscription runs. Throws TypeError for a target that is
  // no SIP address.
  void subscribe();
  // Ends the subscription with a SUBSCRIBE whose Expires is 0; a second call does nothing.
  void terminate();
  void receiveNotifyRequest(const std::shared_ptr<IncomingRequest>& request);

  // DialogOwner
  UA& ownerUa() override { return _ua; }
  void receiveRequest(const std::shared_ptr<IncomingRequest>& request) override { receiveNotifyRequest(request); }

  // The Call-ID of the subscription dialog (empty before the first 2xx); the key in the UA's table.
  const std::string& id() const { return _id; }
  const std::string& target() const { return _target; }
  SubscriberState state() const { return _state; }
  const std::shared_ptr<Dialog>& dialog() const { return _dialog; }

 private:
  Subscriber(UA& ua, std::string target);

  void sendInitialSubscribe(const std::vector<std::string>& headers);
  void sendSubsequentSubscribe(const std::vector<std::string>& headers);
  std::shared_ptr<EventManager> outcomeHandlers();
  void receiveResponse(const std::shared_ptr<IncomingResponse>& response);
  void scheduleSubscribe(std::int64_t seconds);
  void end(SubscriberTerminationCode code, std::optional<std::string> reason = std::nullopt);
  void emitLogged(const EventType& event, const QString& name, const QString& detail = {});

  UA& _ua;
  std::string _id;
  std::string _target;
  std::int64_t _expires = kDefaultExpires;
  std::string _fromTag;
  std::string _callId;
  SubscriberState _state = SubscriberState::init;
  std::shared_ptr<Dialog> _dialog;
  // A dialog that ended while one of its own requests was being handled is kept until the subscriber goes,
  // so the dialog is never destroyed under its own feet.
  std::shared_ptr<Dialog> _endedDialog;
  // Milliseconds of the stack's clock at which the granted lifetime runs out.
  std::optional<qint64> _expiresTimestamp;
  TimerId _expiresTimer = 0;
  bool _terminated = false;
  TimerId _unsubscribeTimer = 0;
  std::string _eventName;
  std::optional<std::string> _eventId;
  std::vector<std::string> _headers;
  std::vector<std::vector<std::string>> _queue;
};

}  // namespace varrow

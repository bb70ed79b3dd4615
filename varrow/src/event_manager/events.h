#pragma once

// The events that travel on an EventManager. The class names are the stack's vocabulary as they stand,
// misspellings included, because every part of the stack refers to them by name.
//
// Events carry the stack's objects by shared pointer, so a handler may keep what it was given. The classes
// named below are defined by the parts of the stack that own them.

#include "varrow/core/enums.h"
#include "varrow/event_manager/error_cause.h"

#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <typeindex>

namespace tolvane::rtc {
class MediaStream;
}

namespace varrow {

class RTCSession;
struct SessionOptions;
class IncomingRequest;
class IncomingResponse;
class OutgoingRequest;
class Message;
class Options;

// The class name of an event type without its namespace, for log lines.
QString eventTypeName(std::type_index type);

struct EventType {
  virtual ~EventType() = default;
  QString typeName() const { return eventTypeName(typeid(*this)); }
};

struct CallEvent : EventType {
  std::shared_ptr<RTCSession> session;
};

// Calls.
struct EventCallConnecting final : CallEvent {};
struct EventCallProgress final : CallEvent {
  std::optional<Originator> originator;
  std::shared_ptr<IncomingResponse> response;
  std::optional<ErrorCause> cause;
};
struct EventCallAccepted final : CallEvent {
  std::shared_ptr<IncomingResponse> response;
};
struct EventCallConfirmed final : CallEvent {};
struct EventCallFailed final : CallEvent {
  std::shared_ptr<IncomingResponse> response;
  std::optional<Originator> originator;
  std::optional<ErrorCause> cause;
  std::shared_ptr<IncomingRequest> request;
};
struct EventCallEnded final : CallEvent {
  std::optional<Originator> originator;
  std::optional<ErrorCause> cause;
  std::shared_ptr<IncomingRequest> request;
};
struct EventCallHold final : CallEvent {
  std::optional<Originator> originator;
};
struct EventCallUnhold final : CallEvent {
  std::optional<Originator> originator;
};
struct EventCallMuted final : CallEvent {
  std::optional<bool> audio;
  std::optional<bool> video;
};
struct EventCallUnmuted final : CallEvent {
  std::optional<bool> audio;
  std::optional<bool> video;
};
struct EventCallRefer final : CallEvent {
  QString target;
  // Places the referred call: (init callback for the new session, call options) → accepted.
  std::function<bool(std::function<void(RTCSession&)>, const SessionOptions&)> accept;
};
struct EventStream final : CallEvent {
  std::optional<Originator> originator;
  std::shared_ptr<tolvane::rtc::MediaStream> stream;
};
struct EventNewRTCSession final : CallEvent {
  std::optional<Originator> originator;
  std::shared_ptr<IncomingRequest> request;
};

// Transport and registration.
struct EventSocketConnecting final : EventType {};
struct EventSocketConnected final : EventType {};
struct EventSocketDisconnected final : EventType {
  std::optional<ErrorCause> cause;
};
struct EventRegistered final : EventType {
  std::optional<ErrorCause> cause;
};
struct EventUnregister final : EventType {
  std::optional<ErrorCause> cause;
};
struct EventRegistrationFailed final : EventType {
  std::optional<ErrorCause> cause;
};
struct EventRegistrationExpiring final : EventType {};

// Out-of-dialog requests and subscriptions.
struct EventNewMessage final : EventType {
  std::shared_ptr<IncomingRequest> request;
  std::optional<Originator> originator;
  std::shared_ptr<Message> message;
};
struct EventNewOptions final : EventType {
  std::shared_ptr<IncomingRequest> request;
  std::shared_ptr<Options> options;
};
struct EventSipEvent final : EventType {
  std::shared_ptr<IncomingRequest> request;
};
struct EventOnNewSubscribe final : EventType {
  std::shared_ptr<IncomingRequest> request;
};
struct EventNotify final : EventType {
  std::shared_ptr<IncomingRequest> request;
};
struct EventPending final : EventType {};
struct EventActive final : EventType {};
struct EventAccepted final : EventType {};
struct EventTerminated final : EventType {
  std::optional<int> terminationCode;
  std::optional<QString> reason;
};

// Transactions and request senders.
struct EventNewTransaction final : EventType {};
struct EventTransactionDestroyed final : EventType {};
struct EventStateChanged final : EventType {};
struct EventOnReceiveResponse final : EventType {
  std::shared_ptr<IncomingResponse> response;
};
struct EventOnSuccessResponse final : EventType {
  std::shared_ptr<IncomingResponse> response;
};
struct EventOnErrorResponse final : EventType {
  std::shared_ptr<IncomingResponse> response;
};
struct EventOnRequestTimeout final : EventType {};
struct EventOnTransportError final : EventType {};
// A 408 or 481 to an in-dialog request: the dialog is gone.
struct EventOnDialogError final : EventType {
  std::shared_ptr<IncomingResponse> response;
};
struct EventOnAuthenticated final : EventType {
  std::shared_ptr<OutgoingRequest> request;
};

// Session internals.
struct EventSending final : EventType {
  std::shared_ptr<OutgoingRequest> request;
};
struct EventSdp final : EventType {};
struct EventIceCandidate final : EventType {};
struct EventPeerConnection final : EventType {};
struct EventGetUserMediaFailed final : EventType {};
struct EventCreateOfferFailed final : EventType {};
struct EventCreateAnswerFialed final : EventType {};
struct EventSetLocalDescriptionFailed final : EventType {};
struct EventSetRemoteDescriptionFailed final : EventType {};
struct EventFailedUnderScore final : EventType {
  std::optional<ErrorCause> cause;
};
struct EventSucceeded final : EventType {
  std::shared_ptr<IncomingResponse> response;
};
struct EventOnFialed final : EventType {};
struct EventNewDTMF final : EventType {
  // The received INFO, or null for a tone this end sends.
  std::shared_ptr<IncomingRequest> request;
  std::optional<char> tone;
  std::optional<int> duration;
};
struct EventNewInfo final : EventType {
  std::shared_ptr<IncomingRequest> request;
};
struct EventReInvite final : EventType {
  std::shared_ptr<IncomingRequest> request;
  std::optional<bool> audio;
  std::optional<bool> video;
  std::function<QCoro::Task<bool>(const QVariantMap&)> accept;
  std::function<bool(const QVariantMap&)> reject;
};
struct EventUpdate final : EventType {
  std::shared_ptr<IncomingRequest> request;
};
struct EventReplaces final : EventType {
  std::shared_ptr<IncomingRequest> request;
};

// REFER progress.
struct EventReferTrying final : EventType {
  std::shared_ptr<IncomingRequest> request;
};
struct EventReferProgress final : EventType {
  std::shared_ptr<IncomingRequest> request;
};
struct EventReferAccepted final : EventType {
  std::shared_ptr<IncomingRequest> request;
};
struct EventReferFailed final : EventType {
  std::shared_ptr<IncomingRequest> request;
};
struct EventReferRequestSucceeded final : EventType {};
struct EventReferRequestFailed final : EventType {};

}  // namespace varrow

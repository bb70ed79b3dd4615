#pragma once

// The session's vocabulary, shared by the session and its parts: its states and the options of its
// operations.

#include "varrow/event_manager/event_manager.h"

#include "platform/rtc/media_stream.h"

#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varrow {

enum class RtcSessionState {
  none,
  inviteSent,
  provisionalResponse,
  inviteReceived,
  waitingForAnswer,
  answered,
  waitingForAck,
  canceled,
  terminated,
  confirmed,
};
// "RtcSessionState.confirmed"
QString toString(RtcSessionState state);
// The name alone ("confirmed"), as the state errors write it.
QString stateName(RtcSessionState state);
// Whether a media constraint is the boolean false (a missing entry or any other value asks for the media).
inline bool isFalseConstraint(const QVariant& value) { return value.typeId() == QMetaType::Bool && !value.toBool(); }

// The options of `connect` and `answer`; a missing entry takes the default that the operation names.
struct SessionOptions {
  // Its handlers are copied onto the session before anything is emitted.
  std::shared_ptr<EventManager> eventHandlers;
  std::vector<std::string> extraHeaders;
  // {"audio": true | {device constraints}, "video": false}; connect: both true when missing, answer: {}.
  std::optional<QVariantMap> mediaConstraints;
  // A ready local stream: nothing is captured then, and the session leaves it alone when it ends.
  tolvane::rtc::StreamPtr mediaStream;
  // {"iceServers": [...], "iceTransportPolicy": ..., "sdpSemantics": "unified-plan", "localAddresses": [...]}.
  QVariantMap pcConfig;
  QVariantMap rtcConstraints;
  // {"mandatory": {"OfferToReceiveAudio": true, "IceRestart": ...}, "optional": [...]}.
  std::optional<QVariantMap> rtcOfferConstraints;
  std::optional<QVariantMap> rtcAnswerConstraints;
  std::optional<QVariantMap> data;
  std::optional<std::int64_t> sessionTimersExpires;
  bool anonymous = false;
  std::optional<std::string> to_display_name;
  std::optional<std::string> call_id;
  std::optional<std::string> from_uri;
  std::optional<std::string> from_display_name;
};

struct EventCallFailed;
// The causes of an in-dialog failure that kept the call.
inline constexpr const char* kRequestLostCause = "In-dialog request lost";
inline constexpr const char* kUnusableAnswerCause = "Unusable answer";
// The failure of an in-dialog request that got no answer at all; the call was kept.
bool isRequestLostFailure(const EventCallFailed& event);
// The failure of an offer that the far end answered with a 2xx whose answer could not be used: the 2xx was
// acknowledged, so the far end applied the offer.
bool isAnswerUnusableFailure(const EventCallFailed& event);

// How an in-dialog request of the session got no answer: the session's loss rules decide what follows.
enum class RequestLoss { timeout, transport, dialog };

struct TerminateOptions {
  std::optional<QString> cause;  // "Terminated"
  std::optional<int> status_code;
  std::optional<std::string> reason_phrase;
  std::vector<std::string> extraHeaders;
  std::optional<std::string> body;
};

// The in-dialog senders' options (re-INVITE and UPDATE).
struct ReinviteOptions {
  // Receives EventSucceeded or EventCallFailed; a private manager when null.
  std::shared_ptr<EventManager> eventHandlers;
  std::optional<QVariantMap> rtcOfferConstraints;
  std::vector<std::string> extraHeaders;
  // UPDATE only: the request carries a new offer (a re-INVITE always does).
  bool sdpOffer = false;
  // `eventHandlers` also hear a 408 or 481 (the dialog is gone), before the session ends for it.
  bool reportDialogError = false;
};

struct RenegotiateOptions {
  std::shared_ptr<EventManager> eventHandlers;
  std::optional<QVariantMap> rtcOfferConstraints;
  // Capture constraints of a video upgrade; missing, or video not false, asks for one.
  std::optional<QVariantMap> mediaConstraints;
  QVariantMap pcConfig;
  // Any value (false too): the offer goes in an UPDATE.
  std::optional<bool> useUpdate;
  std::vector<std::string> extraHeaders;
};

// The options of `sendDTMF`; a missing entry takes the default that the operation names.
struct DtmfOptions {
  std::optional<int> duration;      // milliseconds, 100; kept within 70..6000
  std::optional<int> interToneGap;  // milliseconds, 500; at least 50
  std::optional<int> sendInterval;  // pause between queued tones; duration + interToneGap as given
  std::vector<std::string> extraHeaders;
  // Hears a tone whose INFO was refused (EventCallFailed).
  std::shared_ptr<EventManager> eventHandlers;
};

// The dialog a REFER asks the far end to replace.
struct ReplacesTarget {
  std::string call_id;
  std::string to_tag;
  std::string from_tag;
};

struct ReferOptions {
  std::vector<std::string> extraHeaders;
  // Its handlers are copied onto the subscriber before the REFER leaves.
  std::shared_ptr<EventManager> eventHandlers;
  std::optional<ReplacesTarget> replaces;
};

struct MuteState {
  bool audio = false;
  bool video = false;
};
struct HoldState {
  bool local = false;
  bool remote = false;
};

}  // namespace varrow

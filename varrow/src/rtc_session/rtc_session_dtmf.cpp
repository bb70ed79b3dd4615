// Keypad tones as SIP INFO ("application/dtmf-relay"), one request per tone, queued so that tones never
// overlap, also across calls of `sendDTMF`; and INFO requests from the far end: a DTMF relay becomes
// EventNewDTMF, any other body EventNewInfo.

#include "varrow/rtc_session/rtc_session.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/message/incoming_message.h"
#include "varrow/utils/text_utils.h"

#include "platform/rtc/deferred.h"

#include <QRegularExpression>

namespace varrow {

namespace {

// Outgoing tones pass from sendDTMF, which checks and clamps the options, into _dtmfQueue, and
// _runDtmfQueue takes them out one at a time, waiting after each step. The flag _dtmfRunning keeps
// a single loop at work, so a later call only appends to the queue. Incoming INFO requests enter
// at _receiveInfo, which answers them before it reports anything. Both directions meet in
// _newDTMF, where a null request marks a tone sent from this end.
constexpr int kDefaultDuration = 100;
constexpr int kDefaultInterToneGap = 500;
constexpr int kMinDuration = 70;
constexpr int kMaxDuration = 6000;
constexpr int kMinInterToneGap = 50;
constexpr qint64 kCommaPauseMs = 2000;

}  // namespace

// The timer holds a copy of the Deferred that is returned, and resolving it resumes the waiting
// coroutine. Nothing cancels the timer, so a pause runs its full time even if the call ends
// meanwhile; _runDtmfQueue therefore checks the dialog again after it.
tolvane::rtc::Deferred<bool> RTCSession::_pause(qint64 ms) {
  tolvane::rtc::Deferred<bool> done;
  setTimeout([done]() mutable { done.resolve(true); }, ms);
  return done;
}

// Both checks throw before anything is queued, so a string with one bad character sends no tone at
// all; an empty string is refused too. Out-of-range durations and gaps are clamped rather than
// refused, and the returned options show the values in use.
DtmfOptions RTCSession::sendDTMF(const std::string& tones, DtmfOptions options) {
  logger().d(QStringLiteral("sendDTMF() | tones: ") + QString::fromStdString(tones));
  const int duration = options.duration.value_or(kDefaultDuration);
  const int interToneGap = options.interToneGap.value_or(kDefaultInterToneGap);
  // With no options given this is 100 + 500 = 600 ms from the start of one tone to the start of
  // the next.
  const int sendInterval = options.sendInterval.value_or(duration + interToneGap);
  if (!_dialogOpenForRequests()) throw InvalidStateError(QStringLiteral("Invalid status: ") + toString(_state));
  static const QRegularExpression valid(QStringLiteral("^[0-9A-DR#*,]+$"), QRegularExpression::CaseInsensitiveOption);
  if (!valid.match(QString::fromStdString(tones)).hasMatch())
    throw TypeError(QStringLiteral("Invalid tones: ") + QString::fromStdString(tones));

  options.duration = duration;
  options.interToneGap = interToneGap;
  if (duration < kMinDuration) {
    logger().d(QStringLiteral("\"duration\" value is lower than the minimum allowed, setting it to 70 milliseconds"));
    options.duration = kMinDuration;
  } else if (duration > kMaxDuration) {
    logger().d(
        QStringLiteral("\"duration\" value is greater than the maximum allowed, setting it to 6000 milliseconds"));
    options.duration = kMaxDuration;
  }
  if (interToneGap < kMinInterToneGap) {
    logger().d(
        QStringLiteral("\"interToneGap\" value is lower than the minimum allowed, setting it to 50 milliseconds"));
    options.interToneGap = kMinInterToneGap;
  }
  for (const char c : tones) {
    // The letters go out in upper case, the only form the relay body takes.
    const char tone = c >= 'a' && c <= 'd' ? char(c - 'a' + 'A') : c;
    // Each step carries its own copy of the options, so tones queued by different calls keep their
    // own timing and handlers.
    _dtmfQueue.push_back({tone, options, sendInterval});
  }
  if (!_dtmfRunning) _runDtmfQueue();
  return options;
}

// Holding self keeps the session alive while the loop is suspended in a pause. With default timing
// "1,2" sends 1 at once, waits 600 ms, then 2000 ms for the comma, and sends 2 after 2600 ms.
QCoro::Task<void> RTCSession::_runDtmfQueue() {
  auto self = shared_from_this();
  _dtmfRunning = true;
  while (!_dtmfQueue.empty()) {
    // Copied and popped before any wait, because sendDTMF may append to the queue while this
    // coroutine is suspended.
    const DtmfStep step = _dtmfQueue.front();
    _dtmfQueue.pop_front();
    // A call that ended, or is ending, drains the rest of the queue at once.
    if (!_dialogOpenForRequests()) continue;
    if (step.tone == ',') {
      co_await _pause(kCommaPauseMs);
      continue;
    }
    // An exception leaving the loop would skip the reset of _dtmfRunning, and no later sendDTMF
    // would start it again. A failed tone is logged and the next one still gets its turn.
    try {
      _sendDtmfInfo(step.tone, step.options);
    } catch (const std::exception& error) {
      logger().e(QStringLiteral("Failed to send DTMF ") + QString::fromUtf8(error.what()));
    }
    // The wait also follows the last tone, so a tone from a new call keeps its distance from it.
    co_await _pause(step.sendInterval);
  }
  _dtmfRunning = false;
}

void RTCSession::_sendDtmfInfo(char tone, const DtmfOptions& options) {
  if (!_dialogOpenForRequests()) throw InvalidStateError(QStringLiteral("Invalid status: ") + toString(_state));
  std::vector<std::string> extraHeaders = options.extraHeaders;
  extraHeaders.push_back("Content-Type: application/dtmf-relay");
  const int duration = options.duration.value_or(kDefaultDuration);
  const std::string body = std::string("Signal=") + tone + "\r\nDuration=" + std::to_string(duration);
  // Listeners hear of the tone before the request leaves, so this event is no sign that the far
  // end accepted it.
  _newDTMF(nullptr, tone, duration);

  auto self = shared_from_this();
  // The caller's handlers hear only of an error response, as EventCallFailed; the call itself goes
  // on. Timeout, transport and dialog errors go to the session's own handlers below.
  auto failures = options.eventHandlers;
  auto handlers = std::make_shared<EventManager>();
  handlers->on<EventOnErrorResponse>([self, failures, tone](const EventOnErrorResponse& e) {
    logger().e(QStringLiteral("Failed to send DTMF %1: %2").arg(QChar(tone)).arg(e.response ? *e.response->status_code : 0));
    if (!failures) return;
    auto event = self->_callEvent<EventCallFailed>();
    event.originator = Originator::remote;
    event.response = e.response;
    failures->emit(event);
  });
  handlers->on<EventOnRequestTimeout>([self](const EventOnRequestTimeout&) { self->onRequestTimeout(); });
  handlers->on<EventOnTransportError>([self](const EventOnTransportError&) { self->onTransportError(); });
  handlers->on<EventOnDialogError>([self](const EventOnDialogError&) { self->onDialogError(); });
  sendRequest(SipMethod::INFO, {.extraHeaders = extraHeaders, .eventHandlers = handlers, .body = body});
}

void RTCSession::_receiveInfo(const std::shared_ptr<IncomingRequest>& request) {
  const std::optional<std::string> contentType = request->getHeader("content-type");
  if (!contentType) {
    request->reply(415);
    return;
  }
  if (!startsWithLetters(*contentType, "application/dtmf-relay")) {
    request->reply(200);
    _newInfo(request);
    return;
  }
  // Answered before the body is read, so a relay without a usable tone still gets a 200 and is
  // then dropped.
  request->reply(200);
  std::optional<char> tone;
  std::optional<int> duration;
  const QStringList lines = QString::fromStdString(request->body).split(QLatin1Char('\n'));
  // Signal must stand on the first line and Duration on the second. "Signal=5\r\nDuration=160"
  // yields '5' and 160; the CR left by splitting on LF is taken up by the optional \s.
  static const QRegularExpression signal(QStringLiteral(R"(^(Signal\s*?=\s*?)([0-9A-D#*]{1})(\s)?.*)"));
  static const QRegularExpression length(QStringLiteral(R"(^(Duration\s?=\s?)([0-9]{1,4})(\s)?.*)"));
  if (!request->body.empty()) {
    if (const auto m = signal.match(lines.value(0)); m.hasMatch()) tone = m.captured(2).at(0).toLatin1();
    if (lines.size() > 1) {
      if (const auto m = length.match(lines.value(1)); m.hasMatch()) duration = m.captured(2).toInt();
    }
  }
  if (!tone) {
    logger().d(QStringLiteral("invalid INFO DTMF received, discarded"));
    return;
  }
  // A missing or unreadable duration is reported as 100 ms; the tone alone decides whether there
  // is an event.
  _newDTMF(request, tone, duration.value_or(kDefaultDuration));
}

void RTCSession::_newDTMF(const std::shared_ptr<IncomingRequest>& request, std::optional<char> tone,
                          std::optional<int> duration) {
  logger().d(QStringLiteral("newDTMF()"));
  EventNewDTMF event;
  event.request = request;
  event.tone = tone;
  event.duration = duration;
  emit(event);
}

void RTCSession::_newInfo(const std::shared_ptr<IncomingRequest>& request) {
  logger().d(QStringLiteral("newInfo()"));
  EventNewInfo event;
  event.request = request;
  emit(event);
}

}  // namespace varrow

/*
 * Sends and receives DTMF as INFO requests with an application/dtmf-relay body. Outgoing tones go
 * into a queue that a single coroutine works through, pausing after each one, so tones from
 * several send calls keep their order. Incoming requests are answered first and then parsed. Tones
 * of both directions reach the listeners through the same event, and INFO bodies of other types
 * through one of their own.
 */
#include "varrow/rtc_session/dtmf_relay.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/message/incoming_message.h"
#include "varrow/rtc_session/session_pause.h"
#include "varrow/utils/text_utils.h"

#include <QRegularExpression>

namespace varrow {

namespace {

// All these values are milliseconds. The defaults apply to options left unset; the limits bound
// what is written into the options.
constexpr int kDefaultDuration = 100;
constexpr int kDefaultInterToneGap = 500;
constexpr int kMinDuration = 70;
constexpr int kMaxDuration = 6000;
constexpr int kMinInterToneGap = 50;
constexpr qint64 kCommaPauseMs = 2000;

}  // namespace

DtmfOptions DtmfRelay::send(const std::string& tones, DtmfOptions options) {
  logger().d(QStringLiteral("sendDTMF() | tones: ") + QString::fromStdString(tones));
  const int duration = options.duration.value_or(kDefaultDuration);
  const int interToneGap = options.interToneGap.value_or(kDefaultInterToneGap);
  // Time from one tone to the next: with the defaults 100 + 500 = 600 ms.
  const int sendInterval = options.sendInterval.value_or(duration + interToneGap);
  if (!_host.requestsOpen()) throw InvalidStateError(QStringLiteral("Invalid status: ") + toString(_host.sessionState()));
  static const QRegularExpression valid(QStringLiteral("^[0-9A-DR#*,]+$"), QRegularExpression::CaseInsensitiveOption);
  // The whole string is checked before the first tone is queued, so a call that throws here sends
  // nothing.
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
    // Each step carries its own copy of the options, so a later send with other settings does not
    // alter tones already waiting.
    _queue.push_back({tone, options, sendInterval});
  }
  // A running loop picks up the new steps by itself; a second one would interleave its tones with
  // the first. The coroutine runs at once up to its first pause, so with an idle queue a leading
  // tone is sent before this call returns.
  if (!_running) _runQueue();
  return options;
}

QCoro::Task<void> DtmfRelay::_runQueue() {
  // Holds the session, and so this object, through the pauses.
  auto session = _host.session();
  _running = true;
  while (!_queue.empty()) {
    // The step is copied and removed before any pause, because a send during the pause may add to
    // the queue.
    const Step step = _queue.front();
    _queue.pop_front();
    // A call that ended, or is ending, drains the rest of the queue at once.
    if (!_host.requestsOpen()) continue;
    // A comma sends nothing and only waits. With the defaults, "1,2" sends 1 at once and 2 after
    // 600 + 2000 = 2600 ms.
    if (step.tone == ',') {
      co_await pauseOnStackClock(kCommaPauseMs);
      continue;
    }
    // A failure costs only this tone. If the exception left the loop, _running would stay true and
    // later tones would never be sent.
    try {
      _sendInfo(step.tone, step.options);
    } catch (const std::exception& error) {
      logger().e(QStringLiteral("Failed to send DTMF ") + QString::fromUtf8(error.what()));
    }
    co_await pauseOnStackClock(step.sendInterval);
  }
  _running = false;
}

void DtmfRelay::_sendInfo(char tone, const DtmfOptions& options) {
  if (!_host.requestsOpen()) throw InvalidStateError(QStringLiteral("Invalid status: ") + toString(_host.sessionState()));
  std::vector<std::string> extraHeaders = options.extraHeaders;
  extraHeaders.push_back("Content-Type: application/dtmf-relay");
  const int duration = options.duration.value_or(kDefaultDuration);
  const std::string body = std::string("Signal=") + tone + "\r\nDuration=" + std::to_string(duration);
  // The listeners hear of the tone before the request goes out, whatever becomes of it.
  _newDTMF(nullptr, tone, duration);

  auto failures = options.eventHandlers;
  auto handlers = std::make_shared<EventManager>();
  // An error response is passed only to the handlers the caller gave in its options, as a failure
  // from the remote side. The three cases below, where no usable response came, go to the session
  // as a lost request instead.
  handlers->on<EventOnErrorResponse>([session = _host.session(), failures, tone](const EventOnErrorResponse& e) {
    logger().e(QStringLiteral("Failed to send DTMF %1: %2").arg(QChar(tone)).arg(e.response ? *e.response->status_code : 0));
    if (!failures) return;
    EventCallFailed event;
    event.session = session;
    event.originator = Originator::remote;
    event.response = e.response;
    failures->emit(event);
  });
  // The request's handlers hold the session, as every in-dialog request's do.
  handlers->on<EventOnRequestTimeout>(
      [this, session = _host.session()](const EventOnRequestTimeout&) { _host.requestLost(RequestLoss::timeout, nullptr); });
  handlers->on<EventOnTransportError>(
      [this, session = _host.session()](const EventOnTransportError&) { _host.requestLost(RequestLoss::transport, nullptr); });
  handlers->on<EventOnDialogError>(
      [this, session = _host.session()](const EventOnDialogError&) { _host.requestLost(RequestLoss::dialog, nullptr); });
  _host.sendInDialog(SipMethod::INFO, {.extraHeaders = extraHeaders, .eventHandlers = handlers, .body = body});
}

// A missing Content-Type is refused with 415. Any other request gets 200, even when no tone can be
// read from its body, since the reply leaves before parsing.
void DtmfRelay::receiveInfo(const std::shared_ptr<IncomingRequest>& request) {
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
  request->reply(200);
  std::optional<char> tone;
  std::optional<int> duration;
  // Splitting at the line feed leaves a carriage return at the end of a line, which the tails of
  // both patterns accept.
  const QStringList lines = QString::fromStdString(request->body).split(QLatin1Char('\n'));
  static const QRegularExpression signal(QStringLiteral(R"(^(Signal\s*?=\s*?)([0-9A-D#*]{1})(\s)?.*)"));
  static const QRegularExpression length(QStringLiteral(R"(^(Duration\s?=\s?)([0-9]{1,4})(\s)?.*)"));
  if (!request->body.empty()) {
    // The order is fixed: the signal is looked for in the first line and the duration in the
    // second. "Signal=5\r\nDuration=160" gives tone 5 and 160 ms; without the second line the
    // duration is 100.
    if (const auto m = signal.match(lines.value(0)); m.hasMatch()) tone = m.captured(2).at(0).toLatin1();
    if (lines.size() > 1) {
      if (const auto m = length.match(lines.value(1)); m.hasMatch()) duration = m.captured(2).toInt();
    }
  }
  if (!tone) {
    logger().d(QStringLiteral("invalid INFO DTMF received, discarded"));
    return;
  }
  _newDTMF(request, tone, duration.value_or(kDefaultDuration));
}

// The request is null for a tone this end sends, which lets listeners tell the two directions
// apart.
void DtmfRelay::_newDTMF(const std::shared_ptr<IncomingRequest>& request, std::optional<char> tone,
                         std::optional<int> duration) {
  logger().d(QStringLiteral("newDTMF()"));
  EventNewDTMF event;
  event.request = request;
  event.tone = tone;
  event.duration = duration;
  _host.emitEvent(event);
}

void DtmfRelay::_newInfo(const std::shared_ptr<IncomingRequest>& request) {
  logger().d(QStringLiteral("newInfo()"));
  EventNewInfo event;
  event.request = request;
  _host.emitEvent(event);
}

}  // namespace varrow

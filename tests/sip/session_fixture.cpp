/*
 * Sets up a real agent, a scripted TLS peer and a far-end media connection for session tests, and
 * gives them the means to play a call by hand. The agent's messages pile up in `peer->received`,
 * and `seen` marks how far a test has read: `take` moves it forward and `nothingMoreReceived`
 * compares it with the end. Session events become short lines in `EventLog`, so a test can compare
 * them as text. `establish` joins these parts, from the INVITE to a confirmed call with finished
 * connectivity checks.
 */
#include "session_fixture.h"

#include "scripted_peer.h"

#include "support/test_environment.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace varrow::test {

using tolvane::test::waitUntil;

namespace {

// Gives for example "200 Terminated Terminated by local", with "-" for a missing status code.
// Trimming removes the space an empty phrase would leave, and no cause at all gives an empty text.
QString causeText(const std::optional<ErrorCause>& cause) {
  if (!cause) return {};
  return QStringLiteral("%1 %2 %3")
      .arg(cause->status_code ? QString::number(*cause->status_code) : QStringLiteral("-"), cause->cause,
           cause->reason_phrase)
      .trimmed();
}

QString originText(const std::optional<Originator>& originator) {
  if (!originator) return QStringLiteral("-");
  // Drops everything up to the first dot, so that a log line reads "ended local" without the
  // type's name.
  return toString(*originator).section('.', 1);
}

}  // namespace

EventLog::EventLog() : handlers_(std::make_shared<EventManager>()) {
  // The handlers keep a plain pointer to the list, so the log must stay in place for as long as a
  // session can still raise events.
  auto* e = &events;
  handlers_->on<EventPeerConnection>([e](const EventPeerConnection&) { *e << "peerconnection"; });
  handlers_->on<EventCallConnecting>([e](const EventCallConnecting&) { *e << "connecting"; });
  handlers_->on<EventSending>([e](const EventSending&) { *e << "sending"; });
  handlers_->on<EventSdp>([e](const EventSdp&) { *e << "sdp"; });
  handlers_->on<EventCallProgress>([e](const EventCallProgress& ev) {
    *e << ("progress " + originText(ev.originator) + " " +
           (ev.cause && ev.cause->status_code ? QString::number(*ev.cause->status_code) : QStringLiteral("-")));
  });
  handlers_->on<EventCallAccepted>([e](const EventCallAccepted&) { *e << "accepted"; });
  handlers_->on<EventCallConfirmed>([e](const EventCallConfirmed&) { *e << "confirmed"; });
  handlers_->on<EventCallFailed>([e](const EventCallFailed& ev) {
    *e << ("failed " + originText(ev.originator) + " " + causeText(ev.cause));
  });
  handlers_->on<EventCallEnded>([e](const EventCallEnded& ev) {
    *e << ("ended " + originText(ev.originator) + " " + causeText(ev.cause));
  });
  handlers_->on<EventStream>([e](const EventStream& ev) { *e << ("stream " + originText(ev.originator)); });
  handlers_->on<EventCallMuted>([e](const EventCallMuted&) { *e << "muted"; });
  handlers_->on<EventCallUnmuted>([e](const EventCallUnmuted&) { *e << "unmuted"; });
  handlers_->on<EventCallHold>([e](const EventCallHold& ev) { *e << ("hold " + originText(ev.originator)); });
  handlers_->on<EventCallUnhold>([e](const EventCallUnhold&) { *e << "unhold"; });
  // Without an audio value the event is logged as "connected line". A missing video value is
  // written as 0.
  handlers_->on<EventReInvite>([e](const EventReInvite& ev) {
    *e << (ev.audio ? QStringLiteral("reinvite audio=%1 video=%2").arg(int(*ev.audio)).arg(int(ev.video.value_or(false)))
                    : QStringLiteral("connected line"));
  });
  handlers_->on<EventSetRemoteDescriptionFailed>(
      [e](const EventSetRemoteDescriptionFailed&) { *e << "setremotedescriptionfailed"; });
}

// Matches from the start of the line, so "hold" does not count "unhold".
int EventLog::count(const QString& prefix) const {
  int n = 0;
  for (const QString& event : events) n += event.startsWith(prefix) ? 1 : 0;
  return n;
}

QString startLine(const QString& message) { return message.section(QStringLiteral("\r\n"), 0, 0); }

QStringList headerValues(const QString& message, const QString& name) {
  // Cuts the body off first, so that a line of it cannot pass for a header.
  const QString head = message.section(QStringLiteral("\r\n\r\n"), 0, 0);
  const QRegularExpression re("^" + QRegularExpression::escape(name) + ":\\s*([^\r\n]*)",
                              QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
  QStringList values;
  for (auto it = re.globalMatch(head); it.hasNext();) values << it.next().captured(1);
  return values;
}

QString bodyOf(const QString& message) {
  const qsizetype at = message.indexOf(QStringLiteral("\r\n\r\n"));
  // Skips the four characters of the empty line. A text without one has no body.
  return at < 0 ? QString() : message.mid(at + 4);
}

QString tagOf(const QString& message, const QString& header) {
  const QString value = headerValues(message, header).value(0);
  const QRegularExpression re(QStringLiteral(";\\s*tag=([^;>\\s]+)"));
  return re.match(value).captured(1);
}

// Takes "sip:a@b" out of "<sip:a@b>;tag=x". A value without angle brackets gives an empty text.
QString addressOf(const QString& value) {
  const QRegularExpression re(QStringLiteral("<([^>]+)>"));
  return re.match(value).captured(1);
}

void SessionTest::SetUp() {
  // The null sink's monitor is the microphone that `callOptions` asks for, so calls need no sound
  // hardware.
  pulse = std::make_unique<tolvane::test::PulseServer>(QStringList{QStringLiteral("module-null-sink sink_name=mic")});
  ASSERT_TRUE(pulse->ok());
  peer = startPeer(certificates);
  ASSERT_TRUE(peer);
  Settings settings = peerSettings(*peer, certificates, {.pingIntervalMs = 100000000});
  // Without registration, no REGISTER stands between a test and its first INVITE.
  settings.register_ = false;
  ua = std::make_unique<UA>(settings);
  ua->start();
  // Both ends are awaited, because `sendText` needs the peer to have taken the connection too.
  ASSERT_TRUE(waitUntil([&] { return ua->status() == UAStatus::ready && peer->connections == 1; }));
  far = std::make_unique<tolvane::rtc::PeerConnection>(tolvane::test::loopbackConfig());
}

// This also runs when `SetUp` stopped at a failed assertion, hence the null checks.
void SessionTest::TearDown() {
  if (far) far->close();
  if (ua) {
    ua->terminateSessions({});
    ua->stop();
  }
  settle();
  // Longer than the 32 seconds of the transaction timers, so they run out while the agent still
  // exists. The agent then goes before the peer it is connected to.
  clock->advance(60000);
  settle();
  ua.reset();
  far.reset();
  settle();
  peer.reset();
  pulse.reset();
}

void SessionTest::settle() {
  // One pass can queue work for the next, so several are made. The fixed number keeps this from
  // hanging on a source that never runs dry.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

SessionOptions SessionTest::callOptions() {
  SessionOptions options;
  options.eventHandlers = log.handlers();
  options.mediaConstraints = QVariantMap{{QStringLiteral("audio"), QVariantMap{{QStringLiteral("deviceId"), QStringLiteral("mic.monitor")}}},
                                         {QStringLiteral("video"), false}};
  options.pcConfig = QVariantMap{{QStringLiteral("localAddresses"), QStringList{tolvane::test::kLoopbackAddress}}};
  return options;
}

std::shared_ptr<RTCSession> SessionTest::call(SessionOptions options, const std::string& target) {
  return ua->call(target, options);
}

// Messages that do not match are passed over for good: with an ACK and a BYE waiting, taking the
// BYE first means a later `take("ACK ")` will not find the ACK. The result is empty when nothing
// fits in time.
QString SessionTest::take(const QString& start) {
  QString found;
  waitUntil(
      [&] {
        for (; seen < peer->received.size(); ++seen) {
          if (peer->received[seen].startsWith(start)) {
            found = peer->received[seen++];
            return true;
          }
        }
        return false;
      },
      // Generous: a re-offer first gathers its candidates, which a loaded machine can make slow.
      30000);
  return found;
}

bool SessionTest::nothingMoreReceived() {
  settle();
  // After a round trip through the agent, whatever it sent before has reached the peer.
  if (!roundTrip(*peer)) return false;
  // The round trip has removed its own answer, so the size counts only what the tests themselves
  // caused.
  return seen == peer->received.size();
}

void SessionTest::respond(const QString& invite, int code, const QString& tag, const QString& body, bool contact,
                          const QString& extra, const QString& contentType) {
  QString response = QStringLiteral("SIP/2.0 %1 Scripted\r\n").arg(code);
  // Repeats every Via in its order, since the response has to carry the whole path of the request.
  for (const QString& via : headerValues(invite, "Via")) response += "Via: " + via + "\r\n";
  response += "From: " + headerValues(invite, "From").value(0) + "\r\n";
  response += "To: " + headerValues(invite, "To").value(0) + (tag.isEmpty() ? QString() : ";tag=" + tag) + "\r\n";
  response += "Call-ID: " + headerValues(invite, "Call-ID").value(0) + "\r\n";
  response += "CSeq: " + headerValues(invite, "CSeq").value(0) + "\r\n";
  if (contact) response += QStringLiteral("Contact: <sip:bob@far.invalid;transport=ws>\r\n");
  response += extra;
  if (!body.isEmpty()) response += "Content-Type: " + contentType + "\r\n";
  // The length counts UTF-8 bytes, not characters: "é" is one character but two bytes.
  response += QStringLiteral("Content-Length: %1\r\n\r\n").arg(body.toUtf8().size()) + body;
  peer->sendText(response);
}

// The far end was the one called, so its From is the INVITE's To with the tag "far", and its To is
// the INVITE's From. This fits only a call that was answered with that tag, as `establish` does.
void SessionTest::sendInDialog(const QString& invite, const QString& method, int cseq, const QString& body,
                               const QString& extra, const QString& contentType) {
  static int branch = 0;
  const QString contact = addressOf(headerValues(invite, "Contact").value(0));
  QString request = QStringLiteral("%1 %2 SIP/2.0\r\n").arg(method, contact);
  // A fresh branch for each request, or the agent would take it for a repetition of an earlier
  // one.
  request += QStringLiteral("Via: SIP/2.0/WSS far.invalid;branch=z9hG4bK-far%1\r\n").arg(++branch);
  request += QStringLiteral("Max-Forwards: 70\r\n");
  request += "From: " + headerValues(invite, "To").value(0) + ";tag=far\r\n";
  request += "To: " + headerValues(invite, "From").value(0) + "\r\n";
  request += "Call-ID: " + headerValues(invite, "Call-ID").value(0) + "\r\n";
  request += QStringLiteral("CSeq: %1 %2\r\n").arg(cseq).arg(method);
  request += QStringLiteral("Contact: <sip:bob@far.invalid;transport=ws>\r\n") + extra;
  // With an empty type the header is left out, which lets a test send a body of undeclared type.
  if (!body.isEmpty() && !contentType.isEmpty()) request += "Content-Type: " + contentType + "\r\n";
  request += QStringLiteral("Content-Length: %1\r\n\r\n").arg(body.toUtf8().size()) + body;
  peer->sendText(request);
}

QString SessionTest::farAnswer(const QString& offer) {
  using tolvane::test::runTask;
  const tolvane::rtc::SessionDescription remote{tolvane::rtc::SdpType::Offer, offer};
  runTask(far->setRemoteDescription(remote));
  runTask(far->setLocalDescription(runTask(far->createAnswer())));
  // The answer is read only after gathering has finished, so that it holds the candidates. They
  // are not sent separately.
  waitUntil([&] { return far->iceGatheringState() == tolvane::rtc::IceGatheringState::Complete; }, 10000);
  return far->localDescription()->sdp;
}

QString SessionTest::establish(const std::shared_ptr<RTCSession>& session, const QString& extra) {
  const QString invite = take("INVITE ");
  if (invite.isEmpty()) return {};
  respond(invite, 200, "far", farAnswer(bodyOf(invite)), true, extra);
  // Takes the ACK as well, so that a test's next `take` or `nothingMoreReceived` starts after the
  // call setup.
  take("ACK ");
  // Established with its checks finished, so what ICE reports next is the test's to decide. Connected is
  // not enough: under load, the nomination's Completed can come later, in the middle of a case that
  // plays ICE states of its own, and cancel the disconnect timer that case is counting on.
  const bool settled = waitUntil([&] {
    const auto* pc = session->connection();
    return session->state() == RtcSessionState::confirmed && log.count("confirmed") > 0 && pc &&
           pc->iceConnectionState() == tolvane::rtc::IceConnectionState::Completed;
  }, 30000);
  // The INVITE is returned because `sendInDialog` builds later requests from its headers. An empty
  // text means the call was not established.
  return settled ? invite : QString();
}

}  // namespace varrow::test

/*
 * Runs the peer's side of a SIP conversation over TLS WebSocket: it starts the peer, points an
 * agent's settings at it, and reads or builds SIP messages as plain text. What arrives collects in
 * `peer.received`, which the last two functions index and count. `exchange` sends a text, waits
 * for the answers and then calls `roundTrip`, whose own answer is removed again so that it never
 * shows up among the results.
 */
#include "scripted_peer.h"

#include "support/test_environment.h"

#include <QRegularExpression>

namespace varrow::test {

using tolvane::test::waitUntil;

std::unique_ptr<TlsWebSocketServer> startPeer(TestCertificates& certificates) {
  certificates = makeTestCertificates(tolvane::test::testRoot() + "/tls");
  auto peer = std::make_unique<TlsWebSocketServer>(certificates);
  if (!peer->listen()) return nullptr;
  return peer;
}

Settings peerSettings(const TlsWebSocketServer& peer, const TestCertificates& certificates, WebSocketSettings socket) {
  socket.extraCaCertificates = certificates.ca;
  Settings settings;
  settings.sockets = std::vector<std::shared_ptr<VarrowSocketInterface>>{std::make_shared<VarrowWebSocket>(peer.url(), socket)};
  settings.uri = URI::parse("sip:alice@example.com");
  settings.transport_type = TransportType::WS;
  return settings;
}

Settings credentialedPeerSettings(const TlsWebSocketServer& peer, const TestCertificates& certificates) {
  Settings settings = peerSettings(peer, certificates, {.pingIntervalMs = 100000000});
  settings.authorization_user = "alice";
  settings.password = "secret";
  return settings;
}

QString headerValue(const QString& message, const QString& name) {
  // The value stops before the carriage return, and exactly one space is expected after the colon.
  // The whole text is searched, body included.
  const QRegularExpression re("^" + QRegularExpression::escape(name) + ": ([^\r\n]*)",
                              QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
  return re.match(message).captured(1);
}

QString responseTo(const QString& request, int code, const QString& extra, const QString& toSuffix) {
  QString response = QStringLiteral("SIP/2.0 %1 Scripted\r\n").arg(code);
  for (const char* name : {"Via", "From", "To", "Call-ID", "CSeq"})
    response += QString(name) + ": " + headerValue(request, name) + (QString(name) == "To" ? toSuffix : "") + "\r\n";
  // The length is fixed at zero, so `extra` can only hold header lines, each with its own line
  // end.
  return response + extra + "Content-Length: 0\r\n\r\n";
}

bool roundTrip(TlsWebSocketServer& peer) {
  static int rounds = 0;
  // The counter gives each call its own Call-ID, so a late answer to an earlier round trip cannot
  // be taken for this one.
  const QString callId = QStringLiteral("round-trip-%1").arg(++rounds);
  peer.sendText(QStringLiteral("OPTIONS sip:round-trip@peer.invalid SIP/2.0\r\n"
                               "Via: SIP/2.0/WSS peer.invalid;branch=z9hG4bK%1\r\n"
                               "Max-Forwards: 70\r\n"
                               "To: <sip:round-trip@peer.invalid>\r\n"
                               "From: <sip:peer@peer.invalid>;tag=round-trip\r\n"
                               "Call-ID: %1\r\n"
                               "CSeq: 1 OPTIONS\r\n"
                               "Content-Length: 0\r\n\r\n")
                    .arg(callId));
  qsizetype answer = -1;
  const bool answered = waitUntil([&] {
    for (qsizetype i = peer.received.size() - 1; i >= 0 && answer < 0; --i)
      if (headerValue(peer.received[i], QStringLiteral("Call-ID")) == callId) answer = i;
    return answer >= 0;
  });
  // The answer goes out by its index, so other messages that came in meanwhile stay, in order.
  if (answered) peer.received.removeAt(answer);
  return answered;
}

QStringList exchange(TlsWebSocketServer& peer, const std::string& text, int expectedAnswers) {
  const qsizetype before = peer.received.size();
  peer.sendText(QString::fromStdString(text));
  waitUntil([&] { return peer.received.size() >= before + expectedAnswers; }, 3000);
  roundTrip(peer);
  QStringList codes;
  // "SIP/2.0 " is eight characters, so "SIP/2.0 200 OK" gives "200". If the wait above timed out,
  // the list is simply shorter.
  for (qsizetype i = before; i < peer.received.size(); ++i) codes << peer.received[i].mid(8, 3);
  return codes;
}

}  // namespace varrow::test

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
  const QRegularExpression re("^" + QRegularExpression::escape(name) + ": ([^\r\n]*)",
                              QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
  return re.match(message).captured(1);
}

QString responseTo(const QString& request, int code, const QString& extra, const QString& toSuffix) {
  QString response = QStringLiteral("SIP/2.0 %1 Scripted\r\n").arg(code);
  for (const char* name : {"Via", "From", "To", "Call-ID", "CSeq"})
    response += QString(name) + ": " + headerValue(request, name) + (QString(name) == "To" ? toSuffix : "") + "\r\n";
  return response + extra + "Content-Length: 0\r\n\r\n";
}

QStringList exchange(TlsWebSocketServer& peer, const std::string& text, int expectedAnswers) {
  const qsizetype before = peer.received.size();
  peer.sendText(QString::fromStdString(text));
  waitUntil([&] { return peer.received.size() >= before + expectedAnswers; }, 3000);
  waitUntil([] { return false; }, 50);  // anything further would arrive now
  QStringList codes;
  for (qsizetype i = before; i < peer.received.size(); ++i) codes << peer.received[i].mid(8, 3);
  return codes;
}

}  // namespace varrow::test

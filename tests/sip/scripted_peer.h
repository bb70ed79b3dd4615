#pragma once

// What the agent-level tests share when a UA talks WSS to the scripted TLS WebSocket peer: the UA's settings
// for that peer, reading a header of what the peer received, answering a request with its own headers, and
// one request-and-answers exchange.

#include "varrow/config/settings.h"
#include "tls_test_support.h"
#include "varrow/transports/varrow_web_socket.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <string>

namespace varrow::test {

// Makes a test authority under the test's root into `certificates` and a peer on a free port of 127.0.0.1;
// null when it cannot listen.
std::unique_ptr<TlsWebSocketServer> startPeer(TestCertificates& certificates);

// A UA of "sip:alice@example.com" whose only socket is a WebSocket to `peer`, trusting the test authority.
Settings peerSettings(const TlsWebSocketServer& peer, const TestCertificates& certificates,
                      WebSocketSettings socket = {});

// peerSettings with a far-off keep-alive, authenticating as "alice" with the password "secret".
Settings credentialedPeerSettings(const TlsWebSocketServer& peer, const TestCertificates& certificates);

// The value of the first `name` header line of a message text (any case), or an empty text.
QString headerValue(const QString& message, const QString& name);

// A response to `request` that repeats its Via, From, To (with `toSuffix` appended), Call-ID and CSeq,
// followed by the `extra` header lines.
QString responseTo(const QString& request, int code, const QString& extra = {}, const QString& toSuffix = {});

// Sends `text` from the peer and returns the status codes of what it received in return: it waits for
// `expectedAnswers`, then for a round trip, so anything further the UA sent in reply is in as well.
QStringList exchange(TlsWebSocketServer& peer, const std::string& text, int expectedAnswers);

// A round trip through the UA on the peer's connection: sends a request for somebody else, which the UA
// answers at once and without a transaction (no timer of its own), and waits for that answer. Then the UA has
// read everything the peer sent before, and everything the UA sent before has reached the peer. The answer
// itself is taken out of `peer.received`.
bool roundTrip(TlsWebSocketServer& peer);

}  // namespace varrow::test

#pragma once

// What the session tests against the scripted peer share: a UA over WSS to the in-process TLS WebSocket
// peer, a microphone on a private PulseAudio server, a second peer connection of our media layer that makes
// the far end's SDP, and a log of the session events that a test compares with what it expects.

#include "varrow/rtc_session/rtc_session.h"
#include "varrow/ua/ua.h"

#include "../rtc/rtc_harness.h"
#include "scripted_peer.h"
#include "support/qt_printers.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace varrow::test {

// The session events as short texts: "progress 183", "failed remote 486 Busy Busy Here", "ended local 200
// Terminated Terminated by local", "accepted", "confirmed", "sdp", "stream local", ...
class EventLog {
 public:
  EventLog();
  std::shared_ptr<EventManager> handlers() const { return handlers_; }
  QStringList events;
  int count(const QString& prefix) const;

 private:
  std::shared_ptr<EventManager> handlers_;
};

// A message text's first line and its headers.
QString startLine(const QString& message);
QStringList headerValues(const QString& message, const QString& name);
QString bodyOf(const QString& message);
// The tag parameter of the message's To or From.
QString tagOf(const QString& message, const QString& header);
// The address inside <...> of a header value.
QString addressOf(const QString& value);

class SessionTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // Options of an audio call from the microphone, with ICE on the namespace's loopback address.
  SessionOptions callOptions();
  std::shared_ptr<RTCSession> call(SessionOptions options, const std::string& target = "bob");
  std::shared_ptr<RTCSession> call() { return call(callOptions()); }

  // The next message reaching the peer whose first line starts with `start`, or an empty text after 10 s.
  QString take(const QString& start);
  // True when nothing more reached the peer (everything pending on the event loop has run).
  bool nothingMoreReceived();
  // The peer answers the INVITE: To tag `tag` (none: no tag), a Contact, and `body` as SDP when given.
  // `extra`: header lines, each ending in CRLF.
  void respond(const QString& invite, int code, const QString& tag, const QString& body = {}, bool contact = true,
               const QString& extra = {}, const QString& contentType = QStringLiteral("application/sdp"));
  // The peer sends a request inside the call that `invite` opened and that it answered with tag "far".
  void sendInDialog(const QString& invite, const QString& method, int cseq, const QString& body = {},
                    const QString& extra = {}, const QString& contentType = QStringLiteral("application/sdp"));
  // The far end's answer to an offer, made by a peer connection of our media layer.
  QString farAnswer(const QString& offer);
  // A call brought to confirmed: its INVITE as the peer saw it.
  QString establish(const std::shared_ptr<RTCSession>& session, const QString& extra = {});
  // Runs what is queued on the event loop.
  static void settle();

  ScopedVirtualClock clock;
  std::unique_ptr<tolvane::test::PulseServer> pulse;
  TestCertificates certificates;
  std::unique_ptr<TlsWebSocketServer> peer;
  std::unique_ptr<UA> ua;
  std::unique_ptr<tolvane::rtc::PeerConnection> far;
  EventLog log;
  qsizetype seen = 0;
};

}  // namespace varrow::test

#pragma once

// An established call of ours against the scripted peer, and the peer's side of it: its offers, requests
// inside the call and answers to ours.

#include "session_fixture.h"

#include "support/test_environment.h"

#include <gtest/gtest.h>

namespace varrow::test {

class EstablishedCallTest : public SessionTest {
 public:
  void SetUp() override {
    SessionTest::SetUp();
    // In-dialog INVITEs reach a UA that takes calls (the facade always listens).
    ua->on<EventNewRTCSession>([](const EventNewRTCSession&) {});
  }

  // Our call to the peer, established; `extra` goes into the peer's 2xx.
  std::shared_ptr<RTCSession> established(SessionOptions options, const QString& extra = {}) {
    auto session = call(options);
    invite = establish(session, extra);
    return session;
  }
  std::shared_ptr<RTCSession> established() { return established(callOptions()); }

  // The far end's next offer on the same transport, its audio sent the given way.
  QString farOffer(tolvane::rtc::Direction direction = tolvane::rtc::Direction::SendRecv) {
    for (const auto& transceiver : far->getTransceivers()) transceiver->setDirection(direction);
    tolvane::test::runTask(far->setLocalDescription(tolvane::test::runTask(far->createOffer())));
    return far->localDescription()->sdp;
  }
  void farAccept(const QString& answer) {
    const tolvane::rtc::SessionDescription description{tolvane::rtc::SdpType::Answer, answer};
    tolvane::test::runTask(far->setRemoteDescription(description));
  }

  // The peer's in-dialog request; the final answer our end gives it.
  QString farRequest(const QString& method, const QString& body, const QString& extra = {},
                     const QString& contentType = QStringLiteral("application/sdp")) {
    sendInDialog(invite, method, ++cseq, body, extra, contentType);
    return finalAnswer();
  }
  QString finalAnswer() {
    for (;;) {
      const QString answer = take("SIP/2.0 ");
      if (answer.isEmpty() || !answer.startsWith("SIP/2.0 100")) return answer;
    }
  }
  void farAck(const QString& body = {}) { sendInDialog(invite, "ACK", cseq, body); }

  // Our in-dialog INVITE answered by the peer with its answer (or `code` without one).
  QString answerReinvite(int code = 200, const QString& contentType = QStringLiteral("application/sdp")) {
    const QString reinvite = take("INVITE ");
    if (code == 200) {
      respond(reinvite, 200, "far", farAnswer(bodyOf(reinvite)), true, {}, contentType);
    } else {
      respond(reinvite, code, "far");
    }
    take("ACK ");
    return reinvite;
  }

  static bool micOn(const RTCSession& session) {
    return session.localMediaStream()->audioTracks().first()->enabled();
  }

  QString invite;
  int cseq = 1;
};

}  // namespace varrow::test

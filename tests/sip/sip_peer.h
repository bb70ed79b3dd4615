#pragma once

// The far end of the call tests: tests/doubles/sip/sip_peer.py, a SIP user agent over WSS with an aiortc
// media end, driven one JSON command at a time.

#include "../rtc/rtc_harness.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace varrow::test {

struct TestCertificates;

class SipPeer : public tolvane::test::JsonLineProcess {
 public:
  // `turn`: also gather relay candidates from the test's coturn.
  SipPeer(const TestCertificates& certificates, const QString& user, const QString& password, double sendFreq,
          double expectFreq, bool turn);
  bool registerNow();
  // Answers the last INVITE it received; `tag` names the dialog (another name forks the answer).
  bool respond(int code, bool sdp = false, const QString& tag = QStringLiteral("main"));
  QStringList received();
  QStringList sent();
  // The `nth` message it received (or sent) whose first line starts with `start` (and, when given, whose
  // CSeq names `method`); empty after 15 s.
  QString waitReceived(const QString& start, int nth = 0, const QString& method = {});
  QString waitSent(const QString& start, int nth = 0, const QString& method = {});
  // Whether it hears (or stops hearing) the tone it listens for within a few seconds.
  bool hears(bool expected = true);

 private:
  QString waitFor(const char* list, const QString& start, int nth, const QString& method);
};

}  // namespace varrow::test

/*
 * Turns the calls of a test into JSON commands for a Python peer process and reads the results out
 * of its replies. The constructor hands certificates, account, tones and relay access to the
 * script as arguments; after that each method is one request with one reply, or a series of them.
 * The peer keeps the log of messages, so the waiting methods fetch it again and again until the
 * wanted entry is there.
 */
#include "sip_peer.h"

#include "../rtc/rtc_harness.h"
#include "support/test_environment.h"
#include "session_fixture.h"
#include "tls_test_support.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace varrow::test {

using tolvane::test::TurnServer;
using tolvane::test::waitUntil;

namespace {

// Options and values alternate, so each name must be followed directly by its value. Without
// `turn` the relay options are left out entirely.
QStringList peerArguments(const TestCertificates& certificates, const QString& user, const QString& password,
                          double sendFreq, double expectFreq, bool turn) {
  QStringList args = {QStringLiteral("--ca"),     certificates.caFile,         QStringLiteral("--user"),
                      user,                       QStringLiteral("--password"), password,
                      QStringLiteral("--freq"),   QString::number(sendFreq),    QStringLiteral("--expect"),
                      QString::number(expectFreq)};
  if (turn) {
    args << QStringLiteral("--turn") << TurnServer::url() << QStringLiteral("--turn-user") << TurnServer::user()
         << QStringLiteral("--turn-password") << TurnServer::password();
  }
  return args;
}

}  // namespace

SipPeer::SipPeer(const TestCertificates& certificates, const QString& user, const QString& password, double sendFreq,
                 double expectFreq, bool turn)
    : JsonLineProcess(QStringLiteral("tests/doubles/sip/sip_peer.py"),
                      peerArguments(certificates, user, password, sendFreq, expectFreq, turn)) {}

// A reply without an "ok" field reads as false, so it counts as a failure.
bool SipPeer::registerNow() { return request({{"cmd", "register"}}).value(QStringLiteral("ok")).toBool(); }

bool SipPeer::respond(int code, bool sdp, const QString& tag) {
  return request({{"cmd", "respond"}, {"code", code}, {"sdp", sdp}, {"tag", tag}}).value(QStringLiteral("ok")).toBool();
}

namespace {
QStringList texts(const QJsonArray& array) {
  QStringList out;
  for (const QJsonValue& v : array) out << v.toString();
  return out;
}
}  // namespace

QStringList SipPeer::received() { return texts(request({{"cmd", "log"}}).value(QStringLiteral("received")).toArray()); }
QStringList SipPeer::sent() { return texts(request({{"cmd", "log"}}).value(QStringLiteral("sent")).toArray()); }

// Returns the text of the matching message. `found` is set only on a match, so running out of time
// leaves it empty.
QString SipPeer::waitFor(const char* list, const QString& start, int nth, const QString& method) {
  QString found;
  waitUntil(
      [&] {
        const QStringList messages = texts(request({{"cmd", "log"}}).value(QLatin1String(list)).toArray());
        int n = 0;
        for (const QString& m : messages) {
          if (!m.startsWith(start)) continue;
          // The blank before the method makes the whole word count: "2 INVITE" ends with "
          // INVITE". This is what tells responses apart, since their first line does not name the
          // request they answer.
          if (!method.isEmpty() && !headerValues(m, "CSeq").value(0).endsWith(" " + method)) continue;
          // Compared before it is raised, so `nth` counts from 0: with 1 the first match is passed
          // over and the second returned. The count starts afresh on each poll because the whole
          // log is read again.
          if (n++ == nth) {
            found = m;
            return true;
          }
        }
        return false;
      },
      15000);
  return found;
}

QString SipPeer::waitReceived(const QString& start, int nth, const QString& method) {
  return waitFor("received", start, nth, method);
}
QString SipPeer::waitSent(const QString& start, int nth, const QString& method) {
  return waitFor("sent", start, nth, method);
}

bool SipPeer::hears(bool expected) {
  // Sixteen listening windows of 500 ms give about 8 seconds. The first window that agrees with
  // `expected` ends the wait, so audio may take a while to start or to stop.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const QJsonObject r = request({{"cmd", "listen"}, {"ms", 500}});
    // Both readings have to be above their limits. A value missing from the reply reads as 0 and
    // therefore as not heard.
    const bool heard =
        r.value(QStringLiteral("tone")).toDouble() > 0.6 && r.value(QStringLiteral("rms")).toDouble() > 300;
    if (heard == expected) return true;
  }
  return false;
}

}  // namespace varrow::test

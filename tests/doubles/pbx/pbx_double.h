#pragma once

// The PBX double (tests/doubles/pbx/server.py) for a test: started by this object, stopped when it goes. The
// SIP server reaches it on loopback UDP when started with `kamailioDefine()`; the test scripts it and reads
// what it saw through its control interface (README.md beside the script lists the behaviours and calls).
// Its media run in real time; run the test in a network namespace with TURN as the SIP call tests do.

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace tolvane::test {

class PbxDouble {
 public:
  struct Options {
    // TURN server for the double's media (empty: host candidates only).
    QString turnUrl, turnUser, turnPassword;
    // The tone a call's `listen` measures by default: what our side sends.
    double expectFreq = 440;
  };

  PbxDouble();
  explicit PbxDouble(Options options);
  ~PbxDouble();
  PbxDouble(const PbxDouble&) = delete;
  PbxDouble& operator=(const PbxDouble&) = delete;

  // Starts the double and waits until it is ready; false with `output()` saying why.
  bool start();
  void stop();
  // What the double printed on its error stream.
  QString output() const;
  // The "-A" define that sends the SIP server's calls for unknown users to the double.
  static QString kamailioDefine() { return QStringLiteral("PBX=\"sip:127.0.0.1:5080\""); }

  // Any control call: `method` "GET", "POST" or "DELETE"; the reply's JSON (null when it was not JSON).
  QJsonValue control(const QByteArray& method, const QString& path, const QJsonObject& body = {});

  // What a dialled number does (see README.md): {"answer": "echo"}, {"code": 486}, {"early": "tone"}, ...
  void script(const QString& number, const QJsonObject& behaviour);
  // The status of the answer to the next INVITE with Replaces (0: the usual answer).
  void scriptPull(int status);
  // Back to the demo plan, with no calls and nothing recorded.
  void reset();

  // Every SIP request it received ("in") or sent ("out"), oldest first: method, ruri, headers, body.
  QJsonArray requests();
  void clearRequests();
  // The `nth` request of `method` in `direction` whose Request-URI contains `ruriPart`, waiting up to 15 s;
  // an empty object when none came.
  QJsonObject waitRequest(const QString& method, int nth = 0, const QString& direction = QStringLiteral("in"),
                          const QString& ruriPart = {});
  // The values of a header of a recorded request (any case of the name).
  static QStringList headers(const QJsonObject& request, const QString& name);
  static QString header(const QJsonObject& request, const QString& name) { return headers(request, name).value(0); }

  // The calls it has or had: id (its Call-ID), number, direction ("in"/"out"), state, room, final (the
  // device's final status to a call the PBX placed), from, to.
  QJsonArray calls();
  QJsonObject call(const QString& id);
  // Waits until the call `id` is in `state` (trying, early, answered, confirmed, ended, failed, cancelled).
  bool waitCallState(const QString& id, const QString& state, int timeoutMs = 15000);
  // The PBX calls a registered user: {"to": user, "from": number, "display", "headers": [...], "answer"}.
  QString placeCall(const QJsonObject& spec);
  // Ends a call (BYE, CANCEL or a final answer), with this Reason header when given; the BYE's status.
  int hangup(const QString& id, const QString& reason = {});
  // Whether the double hears `freq` (default: the expected tone) on the call within a few seconds.
  bool hears(const QString& id, double freq = 0);
  // What the call received over the next `ms`: frames (20 ms packets), tone (near 1 for a clean expected
  // tone), rms, max_gap_ms (the longest wait for a frame).
  QJsonObject listen(const QString& id, int ms);

  QJsonArray transfers() { return control("GET", QStringLiteral("/transfers")).toArray(); }
  QJsonObject rooms() { return control("GET", QStringLiteral("/rooms")).toObject(); }

 private:
  Options options_;
  QProcess process_;
  QString control_;
  QString logFile_;
};

}  // namespace tolvane::test

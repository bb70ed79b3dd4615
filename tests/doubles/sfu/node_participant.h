#pragma once

// A participant on LiveKit's own Node SDK (tests/doubles/sfu/node_participant.mjs, the SDK installed by
// tools/setup into tools/rtc_node): it joins a room of the media-server double with the token it is given,
// publishes a tone and a moving picture, and reports what it sees and receives, which a test reads here.

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <functional>

namespace tolvane::test {

class NodeParticipant {
 public:
  // Starts the script; `toneHz` is the pitch of the tone it publishes.
  NodeParticipant(const QString& url, const QString& token, int toneHz = 880);
  ~NodeParticipant();
  NodeParticipant(const NodeParticipant&) = delete;
  NodeParticipant& operator=(const NodeParticipant&) = delete;

  // Whether the SDK is installed where the script looks for it.
  static bool installed();
  // libwebrtc gathers no candidate on a loopback interface: gives the test's network namespace an address
  // on a link of its own (a veth pair), which every ICE agent in the namespace then reaches. False when
  // that fails (outside a namespace of the test's own, say).
  static bool addRoutableAddress();

  // Every report so far ({"event": ..., "ms": since the script started, ...}).
  QList<QJsonObject> events();
  // The first report of that event matching `match`, once it arrives within `timeoutMs`; empty if none did.
  QJsonObject waitFor(const QString& event, const std::function<bool(const QJsonObject&)>& match = {},
                      int timeoutMs = 20000);
  // Sends a text stream on that topic to everyone in the room.
  void say(const QString& text, const QString& topic = QStringLiteral("lk.chat"));
  // Any other command of the script (see node_participant.mjs), as it is.
  void command(const QJsonObject& command);
  // Leaves the room and waits until the script ended.
  void leave();
  // The SDK's warnings and errors, for a failure message.
  QString log() const;

 private:
  void read();

  QProcess process_;
  QString logFile_;
  QByteArray buffer_;
  QList<QJsonObject> events_;
};

}  // namespace tolvane::test

/*
 * Tests how a TCP byte stream is cut into SIP messages, first in SipStreamFramer alone and then
 * through VarrowTcpSocket and SocketTransport. The framer keeps unfinished input between calls of
 * push(), so each case starts with a new one, and is judged by the messages returned, the sizes
 * from takeRefused() and the error() flag. The last test uses real loopback sockets, awaited in
 * real time, while the reconnection delay is read from the virtual clock.
 */
#include "varrow/transports/sip_stream_framer.h"
#include "varrow/transports/socket_transport.h"
#include "varrow/transports/varrow_tcp_socket.h"

#include "support/test_environment.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace varrow {
namespace {

using tolvane::test::waitUntil;

const QByteArray kOptions = "OPTIONS sip:a@example.com SIP/2.0\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
// "Grüße" is 7 octets in UTF-8.
const QByteArray kMessage = "MESSAGE sip:a@example.com SIP/2.0\r\nl: 7\r\n\r\nGr\xc3\xbc\xc3\x9f" "e";

TEST(SipStreamFramer, CutsMessagesHoweverTheReadsFall) {
  struct Case {
    const char* name;
    QList<QByteArray> reads;
    QList<QByteArray> messages;
  };
  const QByteArray joined = kOptions + kMessage + kOptions;
  QList<QByteArray> byteByByte;
  for (char c : joined) byteByByte << QByteArray(1, c);
  // Position of the second octet of "ü" (c3 bc) in the joined stream, so the cut falls between the
  // two octets of one letter.
  const qsizetype insideUmlaut = kOptions.size() + kMessage.indexOf('\xbc');
  const Case cases[] = {
      {"whole", {kOptions}, {kOptions}},
      {"joined in one read", {joined}, {kOptions, kMessage, kOptions}},
      {"one byte per read", byteByByte, {kOptions, kMessage, kOptions}},
      {"split inside a multibyte letter", {joined.left(insideUmlaut), joined.mid(insideUmlaut)}, {kOptions, kMessage, kOptions}},
      {"keep-alives between messages", {"\r\n\r\n" + kOptions + "\r\n", "\r\n" + kMessage}, {kOptions, kMessage}},
      {"no Content-Length means no body", {"SIP/2.0 200 OK\r\nCSeq: 1 OPTIONS\r\n\r\n"}, {"SIP/2.0 200 OK\r\nCSeq: 1 OPTIONS\r\n\r\n"}},
      {"body not yet complete", {"MESSAGE sip:a SIP/2.0\r\nContent-Length: 10\r\n\r\n12345"}, {}},
  };
  for (const Case& c : cases) {
    SipStreamFramer framer;
    QList<QByteArray> messages;
    for (const QByteArray& read : c.reads)
      for (QByteArray& m : framer.push(read)) messages << m;
    EXPECT_EQ(messages, c.messages) << c.name;
    // An unfinished body is no error: the framer returns nothing and waits for more.
    EXPECT_FALSE(framer.error()) << c.name;
  }
}

TEST(SipStreamFramer, UnusableLengthsStopTheStream) {
  // Longer than the header limit and without the blank line that ends a head, so the framer has to
  // give up before it has seen a complete head.
  const QByteArray hugeHead = "INVITE sip:a SIP/2.0\r\nX: " + QByteArray(SipStreamFramer::kMaxHeaderBytes, 'x');
  const QList<QByteArray> cases = {
      "MESSAGE sip:a SIP/2.0\r\nContent-Length: abc\r\n\r\n",
      "MESSAGE sip:a SIP/2.0\r\nContent-Length: -1\r\n\r\n",
      "MESSAGE sip:a SIP/2.0\r\nContent-Length: 99999999999999999999999\r\n\r\n",
      "MESSAGE sip:a SIP/2.0\r\nContent-Length: 3\r\nl: 4\r\n\r\nabcd",
      "MESSAGE sip:a SIP/2.0\r\nContent-Length: " + QByteArray::number(SipStreamFramer::kMaxBodyBytes + 1) + "\r\n\r\n",
      hugeHead,
  };
  for (const QByteArray& input : cases) {
    SipStreamFramer framer;
    EXPECT_TRUE(framer.push(input).empty());
    EXPECT_TRUE(framer.error()) << input.left(60).toStdString();
    // The error is final. With the length unknown, the start of the next message cannot be found,
    // so even a valid one is not returned.
    EXPECT_TRUE(framer.push(kOptions).empty());  // nothing after the stream lost its framing
  }
}

// A message larger than the stack takes is passed over as it streams by, however the reads fall, and the
// stream goes on with the next message; one at the limit still comes through.
TEST(SipStreamFramer, OversizedMessagesArePassedOverAndTheStreamGoesOn) {
  const QByteArray head = "MESSAGE sip:a SIP/2.0\r\nContent-Length: ";
  // Builds a message of exactly `total` octets. The 4 is the blank line's CRLF pair, and the
  // digits of the length are then taken off the body. This is one short if that drops a digit:
  // 1002 less 4 gives 998, which has three digits. The two size assertions below catch that.
  const auto withSize = [&](qsizetype total) {
    qsizetype body = total - head.size() - 4;
    body -= QByteArray::number(body).size();
    return head + QByteArray::number(body) + "\r\n\r\n" + QByteArray(body, 'x');
  };
  const QByteArray atLimit = withSize(kMaxSipMessageBytes);
  const QByteArray over = withSize(kMaxSipMessageBytes + 1);
  ASSERT_EQ(atLimit.size(), kMaxSipMessageBytes);
  ASSERT_EQ(over.size(), kMaxSipMessageBytes + 1);
  // Oversized messages stand at the start and between accepted ones, so the framer must find the
  // next head after passing over each.
  const QByteArray stream = over + kOptions + atLimit + over + kMessage;
  for (qsizetype readSize : {stream.size(), qsizetype(1000), qsizetype(7)}) {
    SipStreamFramer framer;
    QList<QByteArray> messages;
    for (qsizetype at = 0; at < stream.size(); at += readSize)
      for (QByteArray& m : framer.push(stream.mid(at, readSize))) messages << m;
    EXPECT_EQ(messages, (QList<QByteArray>{kOptions, atLimit, kMessage})) << readSize;
    // The refused sizes cover the whole message, head included. Taking them empties the list, as
    // the next check shows.
    EXPECT_EQ(framer.takeRefused(), (std::vector<qsizetype>{over.size(), over.size()})) << readSize;
    EXPECT_TRUE(framer.takeRefused().empty());
    EXPECT_FALSE(framer.error()) << readSize;
  }
}

TEST(VarrowTcpSocketTransport, FramesUtf8MessagesAndReportsTheEndOfTheStream) {
  ScopedVirtualClock clock;
  QTcpServer server;
  // Port 0 lets the system choose a free port, so parallel runs do not collide.
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  QTcpSocket* peer = nullptr;
  QByteArray fromClient;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    peer = server.nextPendingConnection();
    QObject::connect(peer, &QTcpSocket::readyRead, [&] { fromClient += peer->readAll(); });
  });

  auto socket = std::make_shared<VarrowTcpSocket>("127.0.0.1", QString::number(server.serverPort()));
  EXPECT_EQ(socket->via_transport(), "TCP");
  EXPECT_EQ(socket->sip_uri(), QStringLiteral("sip:127.0.0.1:%1;transport=tcp").arg(server.serverPort()));
  SocketTransport transport({socket}, {{"min_interval", 2}, {"max_interval", 30}});
  QStringList data;
  QList<ErrorCause> disconnects;
  transport.ondata = [&](SocketTransport*, const QString& text) { data << text; };
  transport.ondisconnect = [&](VarrowSocketInterface*, const ErrorCause& cause) { disconnects << cause; };
  transport.connect();
  // The client's connection and the server's newConnection are separate events, so the test waits
  // for both before it uses `peer`.
  ASSERT_TRUE(waitUntil([&] { return transport.status() == TransportStatus::connected && peer; }));

  const QString outgoing = QString::fromUtf8("MESSAGE sip:b@example.com SIP/2.0\r\nl: 6\r\n\r\nna\xc3\xafve");
  EXPECT_TRUE(transport.send(outgoing));
  ASSERT_TRUE(waitUntil([&] { return fromClient.size() == outgoing.toUtf8().size(); }));
  EXPECT_EQ(fromClient, outgoing.toUtf8());

  const QByteArray stream = kOptions + kMessage;
  // Ten octets into the second message: the first must come out at once, and the second when its
  // rest arrives.
  const qsizetype cut = kOptions.size() + 10;
  peer->write(stream.left(cut));
  peer->flush();
  ASSERT_TRUE(waitUntil([&] { return data.size() == 1; }));
  peer->write(stream.mid(cut));
  ASSERT_TRUE(waitUntil([&] { return data.size() == 2; }));
  EXPECT_EQ(data, (QStringList{QString::fromUtf8(kOptions), QString::fromUtf8(kMessage)}));

  peer->disconnectFromHost();
  ASSERT_TRUE(waitUntil([&] { return !disconnects.isEmpty(); }));
  EXPECT_EQ(disconnects[0].cause, "error");
  EXPECT_EQ(transport.status(), TransportStatus::disconnected);
  // An orderly close by the peer counts as a loss and starts reconnection. The first attempt waits
  // 2 seconds for a draw of 0.0 as well as 0.999, so no fixed random source is needed here.
  EXPECT_EQ(clock->nextDueIn(), 2000);
}

}  // namespace
}  // namespace varrow

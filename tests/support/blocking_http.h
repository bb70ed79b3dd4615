#pragma once

// One HTTP/1.0 exchange with a local test server that blocks on its own socket alone: for destructors and
// other places where running an event loop would let the program under test act meanwhile.

#include <QByteArray>
#include <QTcpSocket>
#include <QUrl>

namespace tolvane::test {

// The reply's body, or an empty array when the server cannot be reached or does not answer in time.
inline QByteArray blockingHttp(const QByteArray& method, const QString& address) {
  const QUrl url(address);
  QTcpSocket socket;
  socket.connectToHost(url.host(), static_cast<quint16>(url.port()));
  if (!socket.waitForConnected(5'000)) return {};
  const QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
  socket.write(method + ' ' + (path.isEmpty() ? QByteArray("/") : path) + " HTTP/1.0\r\nHost: " +
               url.authority().toUtf8() + "\r\nContent-Length: 0\r\n\r\n");
  socket.waitForBytesWritten(5'000);
  // HTTP/1.0: the server closes the connection once it has answered.
  QByteArray reply;
  while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10'000)) reply += socket.readAll();
  reply += socket.readAll();
  const qsizetype body = reply.indexOf("\r\n\r\n");
  return body < 0 ? QByteArray() : reply.mid(body + 4);
}

}  // namespace tolvane::test

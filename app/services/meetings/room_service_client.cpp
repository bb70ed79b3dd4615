/*
 * Sends moderation requests to the media server as JSON posts. The two named operations only
 * gather their members; call() builds the address, body and headers, waits for the reply and sorts
 * the outcome into an HTTP status or a transport error.
 */
#include "services/meetings/room_service_client.h"

#include "services/meetings/media_server_address.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace tolvane {

namespace {
constexpr int kRoomServiceTimeoutMs = 15'000;
}

RoomServiceClient::RoomServiceClient(QObject* parent) : QObject(parent) {}

QCoro::Task<RoomServiceReply> RoomServiceClient::removeParticipant(QString serverUrl, QString token, QString room,
                                                                   QString identity) {
  const QJsonObject members{{QStringLiteral("identity"), identity}};
  co_return co_await call(serverUrl, token, QStringLiteral("RemoveParticipant"), room, members);
}

QCoro::Task<RoomServiceReply> RoomServiceClient::mutePublishedTrack(QString serverUrl, QString token, QString room,
                                                                    QString identity, QString trackSid, bool muted) {
  const QJsonObject members{{QStringLiteral("identity"), identity},
                            {QStringLiteral("track_sid"), trackSid},
                            {QStringLiteral("muted"), muted}};
  co_return co_await call(serverUrl, token, QStringLiteral("MutePublishedTrack"), room, members);
}

QCoro::Task<RoomServiceReply> RoomServiceClient::call(QString serverUrl, QString token, QString method, QString room,
                                                      QJsonObject members) {
  RoomServiceReply out;
  // A refused address ends the call before anything is sent, with the reason already written to
  // transportError.
  const auto url = roomServiceUrl(serverUrl, method, &out.transportError);
  if (!url) co_return out;
  QJsonObject body{{QStringLiteral("room"), room.trimmed()}};
  // A member named "room" would replace the one set above, since insert() overwrites an existing
  // key.
  for (auto it = members.begin(); it != members.end(); ++it) body.insert(it.key(), it.value());
  QNetworkRequest request(*url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  request.setRawHeader("Authorization", "Bearer " + token.trimmed().toUtf8());
  // Aborts the request when no bytes move for 15 seconds; the wait below then ends with status 0
  // and an error text.
  request.setTransferTimeout(kRoomServiceTimeoutMs);
  QNetworkReply* reply = network_.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
  // The reply belongs to the network manager and can be destroyed while this waits. The guard then
  // turns null, and only the local `out` is touched afterwards.
  QPointer<QNetworkReply> guard(reply);
  co_await reply;
  if (!guard) {
    out.transportError = QStringLiteral("the request was cancelled");
    co_return out;
  }
  reply->deleteLater();
  out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  out.body = reply->readAll();
  // An answer such as 403 is still a reply: it keeps its status and leaves transportError empty,
  // so notPermitted() can tell it from a lost connection.
  if (out.status == 0) out.transportError = reply->errorString();
  co_return out;
}

}  // namespace tolvane

#pragma once

// The media server's room-service API (Twirp with JSON bodies) for a host's moderation: removing a
// participant and muting one of its tracks. The room token goes in the Authorization header; it must carry
// the room administration grant, or the server answers 401/403.

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <qcorotask.h>

namespace tolvane {

struct RoomServiceReply {
  int status = 0;          // the HTTP status; 0 when no reply came
  QByteArray body;
  QString transportError;  // set when no reply came (or the address was refused)
  bool ok() const { return transportError.isEmpty() && status >= 200 && status < 300; }
  bool notPermitted() const { return status == 401 || status == 403; }
};

class RoomServiceClient : public QObject {
  Q_OBJECT

 public:
  explicit RoomServiceClient(QObject* parent = nullptr);

  QCoro::Task<RoomServiceReply> removeParticipant(QString serverUrl, QString token, QString room, QString identity);
  QCoro::Task<RoomServiceReply> mutePublishedTrack(QString serverUrl, QString token, QString room, QString identity,
                                                   QString trackSid, bool muted);
  // Any method: the body is {"room": room} followed by `members`.
  QCoro::Task<RoomServiceReply> call(QString serverUrl, QString token, QString method, QString room,
                                     QJsonObject members);

 private:
  QNetworkAccessManager network_;
};

}  // namespace tolvane

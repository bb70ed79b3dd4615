#pragma once

// The meeting's room: how a link, a code or a new instant meeting becomes a room token (host join, guest
// join, join-code exchange), when the joiner must wait in the waiting room, and the one connection to the
// media server's room. It keeps the session of the meeting being joined or in progress and the connected
// room; the room controller and the meetings tab read both when they need them. The joins are its part
// `MeetingJoins` (meeting_joins.h). The REST calls that are not joins are MeetingsService's.
//
// Connect and disconnect run one at a time in call order (a failed connect never blocks a later
// disconnect); the joins themselves are not serialised, and the last one to finish sets the session.

#include "core/async.h"
#include "models/meeting_model.h"
#include "services/meetings/meeting_joins.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tolvane {

class MediaRoom;

class LiveKitMeetingService : private MeetingSessionKeeper {
 public:
  LiveKitMeetingService();
  ~LiveKitMeetingService();
  LiveKitMeetingService(const LiveKitMeetingService&) = delete;
  LiveKitMeetingService& operator=(const LiveKitMeetingService&) = delete;

  // The process-wide instance.
  static LiveKitMeetingService& instance();

  // Joins by a pasted link or code. A link with a join code goes through the host join, else the
  // exchange of slug and code; a code alone joins as a guest (a blank name as "Guest"). The room is owned
  // by the service until `disconnect`. Throws DataException or WaitingRoomException.
  QCoro::Task<MediaRoom*> joinAndConnect(QString guestName, QString linkOrSlug,
                                         std::optional<QString> passcode = std::nullopt,
                                         bool skipAdmissionCheck = false);
  // Creates an instant meeting, joins it as its host and connects.
  QCoro::Task<MediaRoom*> createAndConnect(QString title);
  // After admission: the admission answer's session object, read under `slug`.
  QCoro::Task<MediaRoom*> connectAdmitted(Json sessionObject, QString slug);
  // The session with the room's address and token: unchanged when it has them, else the join-code
  // exchange's answer merged into it. Always honours the waiting room.
  QCoro::Task<MeetingSession> exchangeForLiveKit(MeetingSession session) {
    return joins_.exchangeForLiveKit(std::move(session));
  }
  // Connects a fresh room with the session's credentials (tearing down the current one first) and
  // switches microphone and camera on. One retry when the first attempt times out.
  QCoro::Task<MediaRoom*> connect(MeetingSession session);
  // Leaves and releases the current room and forgets the session.
  QCoro::Task<> disconnect();

  // The local participant's switches of the current room; nothing without a room.
  QCoro::Task<> setMicrophoneEnabled(bool enabled);
  QCoro::Task<> setCameraEnabled(bool enabled);

  // A room exists and is connected.
  bool isConnected() const;
  // The session's role is a host role, or the signed-in user is the session's host.
  bool isCurrentUserHost() const;
  // "user-<id>" of the signed-in user; none when nobody is signed in.
  static std::optional<QString> meetingIdentity() { return MeetingJoins::identity(); }
  // Completes the current session with what a listed meeting knows; empty or absent values keep the
  // session's own. Nothing without a session.
  void applyMeetingMeta(std::optional<qint64> hostUserId, std::optional<qint64> meetingId, QString role = {},
                        QString title = {});
  // Fills the session's missing meeting id, host, title and waiting-room flag from the meetings endpoint;
  // failures are logged and leave the session as it was.
  QCoro::Task<> ensureSessionMetadata();
  // The current token grants room administration.
  bool hasRoomAdminGrant() const;
  // The token the connected room holds now (the server may refresh it), else the session's, else empty.
  QString currentToken() const;

  // The connected room, set only by a successful connect and cleared by every disconnect.
  MediaRoom* room() const { return room_.get(); }
  const std::optional<MeetingSession>& session() const { return session_; }

  // Screen-share operations of the room controller run one at a time through this chain; the last stop
  // of a capture is kept so a new capture can keep its distance from the one just released.
  SerialChain& screenShareQueue() { return screenShareQueue_; }
  QDateTime lastScreenShareStop() const { return lastScreenShareStop_; }
  void setLastScreenShareStop(const QDateTime& when) { lastScreenShareStop_ = when; }

 private:
  // The connect and disconnect steps, each run inside the session chain.
  QCoro::Task<MediaRoom*> connectInChain(MeetingSession session);
  QCoro::Task<> disconnectRoom(bool clearSession);
  // A connected room from the registered factory; a first attempt that timed out is retried once with a
  // fresh room.
  QCoro::Task<std::unique_ptr<MediaRoom>> openRoom(QString url, QString token);
  // MeetingSessionKeeper: the last join to finish sets the session.
  void keepSession(const MeetingSession& session) override { session_ = session; }

  std::unique_ptr<MediaRoom> room_;
  std::optional<MeetingSession> session_;
  SerialChain sessionQueue_;
  SerialChain screenShareQueue_;
  QDateTime lastScreenShareStop_;
  MeetingJoins joins_{*this};
};

}  // namespace tolvane

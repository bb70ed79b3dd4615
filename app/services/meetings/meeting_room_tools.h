#pragma once

// What the meeting room's host tools and screen share ask of the meeting's connection: removing a
// participant and muting one of its tracks through the media server's room-service API (with the token the
// room holds now), and starting and stopping the user's own screen capture. Captures start and stop one at
// a time through the meeting service's screen-share chain, and a new capture keeps 500 ms away from the one
// just released (capturers hand a screen back asynchronously; starting at once tends to fail).

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <exception>
#include <optional>

namespace tolvane {

class LiveKitMeetingService;
class RoomServiceClient;

class MeetingRoomTools {
 public:
  explicit MeetingRoomTools(LiveKitMeetingService& service);
  // On the process-wide meeting service.
  MeetingRoomTools();
  ~MeetingRoomTools();
  MeetingRoomTools(const MeetingRoomTools&) = delete;
  MeetingRoomTools& operator=(const MeetingRoomTools&) = delete;

  static MeetingRoomTools& instance();

  static constexpr qint64 kScreenShareReleaseGapMs = 500;

  // Sends the text to everyone in the room as one chat text stream; nothing without a joined room.
  QCoro::Task<> publishChat(QString text);

  // Both throw DataException: the host-controls text when the server refuses the token (401, 403), else
  // the action's failure text.
  QCoro::Task<> removeParticipant(QString identity);
  QCoro::Task<> mutePublishedTrack(QString failureText, QString identity, QString trackSid);

  // Queued behind every earlier screen-share operation; the caller gets this operation's own outcome. A
  // failed start is tried once more unless the failure says the capture is not permitted.
  QCoro::Task<> setScreenShareEnabled(bool enable, std::optional<QString> sourceId = std::nullopt);
  // Whether the system lets this program capture the screen (always, on the desktops this runs on).
  bool ensureScreenCaptureAccess() const;

  // What a refused room-service call logs about the token, never the token itself: its "video" grant, its
  // expiry and whether the server has refreshed it.
  QString tokenDiagnostics(const QString& token) const;
  static bool shouldRetryScreenShare(const std::exception_ptr& failure);

 private:
  QCoro::Task<> roomService(QString method, QJsonObject members, QString failureText);
  QCoro::Task<> runScreenShare(bool enable, QString sourceId);
  QCoro::Task<> enableScreenShare(QString sourceId);
  QCoro::Task<> waitForScreenShareRelease();
  QCoro::Task<> stopScreenShareCapture();
  QCoro::Task<> startScreenShareCapture(QString sourceId);
  void refreshDesktopSources();

  LiveKitMeetingService& service_;
  RoomServiceClient* client_;
};

}  // namespace tolvane

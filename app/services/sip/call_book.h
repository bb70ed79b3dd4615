#pragma once

// The call legs the transfers and conferences track beside the lane's current call. The book keeps them;
// its operations are the only way to change them, and the lanes' events reach them through the manager.

#include "services/sip/lane_call.h"

#include <QString>

#include <optional>
#include <utility>

namespace tolvane {

// What the book holds, as it is read.
struct CallLegs {
  // The first call, held, and the second leg dialled from it (a consultation or an added party).
  LaneCallPtr primary, secondary;
  // The legs of a transfer whose REFER was taken, ended once the far end reports the new call.
  LaneCallPtr bridgePrimary, bridgeSecondary;
  // The host's leg into a conference room, and the room.
  LaneCallPtr conferenceAdmin;
  std::optional<QString> conferenceAdminCallId, conferenceRoom;
};

class CallBook {
 public:
  const CallLegs& legs() const { return legs_; }

  // The first call and the second leg.
  const LaneCallPtr& primary() const { return legs_.primary; }
  const LaneCallPtr& secondary() const { return legs_.secondary; }
  void setPrimary(LaneCallPtr call) { legs_.primary = std::move(call); }
  void setSecondary(LaneCallPtr call) { legs_.secondary = std::move(call); }
  LaneCallPtr takePrimary() { return std::exchange(legs_.primary, nullptr); }
  LaneCallPtr takeSecondary() { return std::exchange(legs_.secondary, nullptr); }
  void setConsultation(LaneCallPtr primary, LaneCallPtr secondary);
  void clearConsultation();

  // The legs a taken REFER bridged, until they are ended.
  const LaneCallPtr& bridgePrimary() const { return legs_.bridgePrimary; }
  const LaneCallPtr& bridgeSecondary() const { return legs_.bridgeSecondary; }
  bool bridgePending() const { return legs_.bridgePrimary || legs_.bridgeSecondary; }
  void setBridge(LaneCallPtr primary, LaneCallPtr secondary);
  LaneCallPtr takeBridgePrimary() { return std::exchange(legs_.bridgePrimary, nullptr); }
  LaneCallPtr takeBridgeSecondary() { return std::exchange(legs_.bridgeSecondary, nullptr); }
  void clearBridge() { setBridge(nullptr, nullptr); }

  // The host's room leg, once it is known, and the room.
  const LaneCallPtr& conferenceAdmin() const { return legs_.conferenceAdmin; }
  const std::optional<QString>& conferenceAdminCallId() const { return legs_.conferenceAdminCallId; }
  void pinConferenceAdmin(const LaneCallPtr& call);
  void forgetConferenceAdmin();
  const std::optional<QString>& conferenceRoom() const { return legs_.conferenceRoom; }
  void setConferenceRoom(QString room) { legs_.conferenceRoom = std::move(room); }
  std::optional<QString> takeConferenceRoom() { return std::exchange(legs_.conferenceRoom, std::nullopt); }

  // Any leg is tracked, and every tracked leg ended (at sign-out).
  bool tracksAny() const;
  void terminateAll() const;

 private:
  CallLegs legs_;
};

// Ends the leg unless it already ended; a failure is logged, never thrown.
void terminateLaneCall(const LaneCallPtr& call, std::optional<int> statusCode = std::nullopt);
// Resumes a leg this end holds; a failure is logged, never thrown.
void releaseLocalHoldIfNeeded(const LaneCallPtr& call);

}  // namespace tolvane

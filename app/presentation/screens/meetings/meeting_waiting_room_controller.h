#pragma once

// The guest waiting room: asks the meetings endpoint every 2 seconds whether the host has admitted the
// joiner, then enters the meeting room in this route's place; leaving (the button, the back action, or the
// route closed any other way) takes the joiner off the waiting list once. One controller per opening of the
// route; polls, the entry and the leave interleave, so every step re-checks the flags after each wait and
// at most one entry and one leave request take place.

#include "core/clock.h"
#include "core/observable.h"
#include "models/meeting_model.h"
#include "presentation/screens/meetings/meeting_joiner.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariant>

#include <optional>

namespace tolvane {

class MeetingWaitingRoomController : public QObject {
  Q_OBJECT
 public:
  MeetingWaitingRoomController(QString guestName, QString linkOrSlug, QString slug,
                               std::optional<QString> passcode = std::nullopt, QString identity = {},
                               QString joinProof = {});
  // Closing by deletion counts as closing the route.
  ~MeetingWaitingRoomController() override;

  // From the route arguments: a MeetingWaitingRoomArgs, a map of its values, or anything else (a guest
  // with nothing to wait for).
  static MeetingWaitingRoomController* fromArgs(const QVariant& arguments);

  const QString guestName;
  const QString linkOrSlug;
  const QString slug;
  const std::optional<QString> passcode;
  const QString identity;
  const QString joinProof;

  Observable<bool> isJoining{false};
  Observable<bool> isLeaving{false};

  // The slug, else the one the link names; empty when there is none.
  QString targetSlug() const;
  bool isPolling() const { return pollTimer_.isActive(); }

  // Starts polling, or says that there is nothing to wait for and goes back.
  void onInit();
  // Takes the joiner off the waiting list unless an entry or a leave is under way; stops polling.
  void onClose();
  // The user's way out: the button and the back action.
  QCoro::Task<> leaveWaitingRoom();

 private:
  void startPolling();
  QCoro::Task<> pollOnce();
  QCoro::Task<> enterMeeting(bool hasSession, Json sessionObject);
  // Closes the waiting room's page, when it is the one on top.
  static void goBackFromWaitingRoom();

  ClockTimer pollTimer_;
  bool entering_ = false;
  bool closed_ = false;
};

}  // namespace tolvane

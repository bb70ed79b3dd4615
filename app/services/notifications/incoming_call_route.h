#pragma once

// The call screen brought up for an incoming call that a notification announced or that was tapped: one
// opening at a time (a second caller waits for the first), held as pending with the call engine until the
// shell is up, and tried again after the next frame and shortly after, while the call still rings. Owned by
// the notification front, which forwards its call-screen operations here.

#include "core/async.h"
#include "models/notification_data.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace tolvane {

class IncomingCallRoute {
 public:
  // The call screen now, or pending until the shell is up.
  QCoro::Task<> open();
  // The ringing screen for the call: opened for a seeded call, else the call handed to the engine and its
  // screen left pending; either way tried again shortly.
  QCoro::Task<> present(NotificationData payload, bool alreadySeeded);
  // A pending opening carried out, while the call rings and the call screen is not up.
  QCoro::Task<> flushPending();

 private:
  bool isMainShellReady() const;
  void scheduleRetry();
  QCoro::Task<> openNow();

  std::optional<Completion> opening_;
};

}  // namespace tolvane

#pragma once

// What sign-in, sign-out and account switching ask of the subsystems around them (telephony, realtime
// lines, contact directory, calendar reminders, taskbar badge, Firebase). Each subsystem `put`s its
// implementation in the program's composition (tests put recording ones); asking for one that nobody put
// stops the program rather than letting a sign-out skip a step unseen.

#include <QCoro/QCoroTask>
#include <QtGlobal>

#include <optional>

namespace tolvane {

class SipLaneControl {
 public:
  virtual ~SipLaneControl() = default;
  static SipLaneControl& current();
  // SipService.syncLanes / tearDownAll / register.
  virtual QCoro::Task<> syncLanes() = 0;
  virtual QCoro::Task<> tearDownAll() = 0;
  virtual QCoro::Task<> registerAll() = 0;
  // CallManager.releaseForLogout: none means every signed-in account.
  virtual QCoro::Task<> releaseForLogout(std::optional<qint64> accountUserId) = 0;
};

class RealtimeLines {
 public:
  virtual ~RealtimeLines() = default;
  static RealtimeLines& current();
  virtual void syncWithAccountSessions() = 0;
  virtual void disconnectAccount(qint64 accountId) = 0;
  virtual void disconnectAll() = 0;
};

class ContactDirectory {
 public:
  virtual ~ContactDirectory() = default;
  static ContactDirectory& current();
  virtual void clearDirectory() = 0;
  virtual QCoro::Task<> clearPersistedOrganization(qint64 organizationId) = 0;
  virtual void invalidateMemoryCache() = 0;
  virtual QCoro::Task<> ensureDirectoryLoaded(bool forceRefresh) = 0;
};

class CalendarReminders {
 public:
  virtual ~CalendarReminders() = default;
  static CalendarReminders& current();
  virtual void clear() = 0;
};

class TaskbarBadge {
 public:
  virtual ~TaskbarBadge() = default;
  static TaskbarBadge& current();
  // Callers do not wait for it.
  virtual void clear() = 0;
};

class FirebaseAuthSession {
 public:
  virtual ~FirebaseAuthSession() = default;
  static FirebaseAuthSession& current();
  virtual QCoro::Task<> signOut() = 0;
};

}  // namespace tolvane

#pragma once

// What sign-in, sign-out and account switching ask of the subsystems around them (telephony, realtime
// lines, contact directory, calendar reminders, taskbar badge, Firebase). Each is a Registry service with an
// inert default that only logs, so the core runs before those subsystems exist; each subsystem `put`s an
// implementation (tests put recording ones).

#include <QCoro/QCoroTask>
#include <QtGlobal>

#include <optional>

namespace tolvane {

class SipLaneControl {
 public:
  virtual ~SipLaneControl() = default;
  static SipLaneControl& current();
  // SipService.syncLanes / tearDownAll / register.
  virtual QCoro::Task<> syncLanes();
  virtual QCoro::Task<> tearDownAll();
  virtual QCoro::Task<> registerAll();
  // CallManager.releaseForLogout: none means every signed-in account.
  virtual QCoro::Task<> releaseForLogout(std::optional<qint64> accountUserId);
};

class RealtimeLines {
 public:
  virtual ~RealtimeLines() = default;
  static RealtimeLines& current();
  virtual void syncWithAccountSessions();
  virtual void disconnectAccount(qint64 accountId);
  virtual void disconnectAll();
};

class ContactDirectory {
 public:
  virtual ~ContactDirectory() = default;
  static ContactDirectory& current();
  virtual void clearDirectory();
  virtual QCoro::Task<> clearPersistedOrganization(qint64 organizationId);
  virtual void invalidateMemoryCache();
  virtual QCoro::Task<> ensureDirectoryLoaded(bool forceRefresh);
};

class CalendarReminders {
 public:
  virtual ~CalendarReminders() = default;
  static CalendarReminders& current();
  virtual void clear();
};

class TaskbarBadge {
 public:
  virtual ~TaskbarBadge() = default;
  static TaskbarBadge& current();
  // Callers do not wait for it.
  virtual void clear();
};

class FirebaseAuthSession {
 public:
  virtual ~FirebaseAuthSession() = default;
  static FirebaseAuthSession& current();
  virtual QCoro::Task<> signOut();
};

}  // namespace tolvane

/*
 * Keeps accounts, saved sign-ins and a suspension in public fields that a test fills in, and logs
 * operations as short strings for the test to compare. An operation logs its line first, then
 * waits on a gate or throws if the test asked for that, and only then changes the fields and emits
 * sessionsChanged(). A failed operation is therefore in the log while the accounts stay as they
 * were. The two classes keep separate logs, so the order of calls between them can't be read from
 * either.
 */
#pragma once

// Stand-ins for the account services and the neighbouring subsystems, recording what the screens ask of
// them. Operations that a test wants to hold open wait on a gate the test completes.

#include <QStringList>

#include "core/exception/data_exception.h"
#include "core/async.h"
#include "presentation/bindings/account_services.h"
#include "presentation/bindings/neighbour_services.h"
#include "support/seam_stand_ins.h"

namespace tolvane::test {

// Fields change before the signal goes out, so a slot that reads the accounts sees the new state.
// Plain reads, savedAccounts() among them, leave no line in the log.
class FakeAccountServices : public AccountServices {
  Q_OBJECT
 public:
  QList<AccountSummary> sessions;
  std::optional<qint64> active;
  bool validOrganization = true;
  QList<SavedAccount> saved;
  std::optional<SuspensionInfo> suspension;
  // Failures to raise (empty: success).
  QString loginFailure, forgotFailure, profileFailure, switchFailure, logoutFailure, backendLogoutFailure;
  QString forgotAnswer = "If the email exists, a password reset link has been sent";
  // When set, the profile refresh waits for it.
  std::optional<Completion> profileGate;
  // The first login gets id 100, the next 101. Accounts a test adds by hand need ids outside that
  // run.
  qint64 nextId = 100;
  QStringList calls;

  QCoro::Task<> bootstrapFromStorage() override {
    calls << "bootstrap";
    co_return;
  }
  QList<AccountSummary> accounts() const override { return sessions; }
  std::optional<qint64> activeAccountId() const override { return active; }
  bool hasValidOrganizationId() const override { return validOrganization; }
  // The password is logged so that a test can check what the screen passed on. There is no check
  // for duplicates: two logins with one address give two accounts, the later one active.
  QCoro::Task<> login(QString email, QString password) override {
    calls << "login " + email + " " + password;
    if (!loginFailure.isEmpty()) throw DataException(loginFailure);
    const qint64 id = nextId++;
    sessions.append({id, "New", email, "Org"});
    active = id;
    Q_EMIT sessionsChanged();
    co_return;
  }
  QCoro::Task<QString> forgotPassword(QString email) override {
    calls << "forgot " + email;
    if (!forgotFailure.isEmpty()) throw DataException(forgotFailure);
    co_return forgotAnswer;
  }
  // The failure is looked at after the gate, so a test can set it while the call is held open and
  // still have it thrown.
  QCoro::Task<> getMyProfile() override {
    calls << "profile";
    if (profileGate) co_await *profileGate;
    if (!profileFailure.isEmpty()) throw DataException(profileFailure);
  }
  QCoro::Task<> refreshProfileAndTimezone() override {
    calls << "refresh";
    if (profileGate) co_await *profileGate;
    if (!profileFailure.isEmpty()) throw DataException(profileFailure);
  }
  // The id is not looked up in the sessions, so an unknown one becomes active too.
  QCoro::Task<> switchActiveAccount(qint64 id) override {
    calls << QString("switch %1").arg(id);
    if (!switchFailure.isEmpty()) throw DataException(switchFailure);
    active = id;
    Q_EMIT sessionsChanged();
    co_return;
  }
  void disposeAccountScopedControllers() override { calls << "disposeAccountScoped"; }
  // backendLogoutFailure applies only when callApi is set, so a test can let the call with the
  // backend fail and a local logout of the same account succeed. logoutFailure stops both.
  QCoro::Task<> logoutAccount(qint64 id, bool callApi) override {
    calls << QString("logout %1 %2").arg(id).arg(callApi ? "api" : "local");
    if (callApi && !backendLogoutFailure.isEmpty()) throw DataException(backendLogoutFailure);
    if (!logoutFailure.isEmpty()) throw DataException(logoutFailure);
    sessions.removeIf([id](const AccountSummary& a) { return a.id == id; });
    // An empty active id equals no account. When the active account goes, no other takes its
    // place.
    if (active == id) active.reset();
    Q_EMIT sessionsChanged();
    co_return;
  }
  QCoro::Task<> logoutAllAccounts() override {
    calls << "logoutAll";
    if (!logoutFailure.isEmpty()) throw DataException(logoutFailure);
    sessions.clear();
    active.reset();
    Q_EMIT sessionsChanged();
    co_return;
  }
  void beginUnauthorizedRedirectSuppression() override { calls << "suppress"; }
  void endUnauthorizedRedirectSuppression() override { calls << "unsuppress"; }
  void clearUnauthorizedRedirectSuppression() override { calls << "clearSuppression"; }
  QCoro::Task<QList<SavedAccount>> savedAccounts() override { co_return saved; }
  // An entry with the same address is replaced and moves to the end, so saving twice leaves one
  // entry with the newer password.
  QCoro::Task<> saveAccount(QString email, QString password) override {
    calls << "save " + email + " " + password;
    saved.removeIf([&](const SavedAccount& a) { return a.email == email; });
    saved.append({email, password});
    co_return;
  }
  QCoro::Task<> removeSavedAccount(QString email) override {
    calls << "unsave " + email;
    saved.removeIf([&](const SavedAccount& a) { return a.email == email; });
    co_return;
  }
  std::optional<SuspensionInfo> currentSuspension() const override { return suspension; }
  // The suspension goes only if it belongs to the given account. Without an id the call is logged
  // as "clearSuspension none" and changes nothing.
  void clearSuspensionFor(std::optional<qint64> id) override {
    calls << QString("clearSuspension %1").arg(id ? QString::number(*id) : "none");
    if (id && suspension && suspension->accountUserId == *id) suspension.reset();
  }
  void syncRealtimeLines() override { calls << "syncRealtimeLines"; }
};

class FakeNeighbours : public test::StandInNeighbourServices {
  Q_OBJECT
 public:
  bool ringing = false;
  std::optional<qint64> ringingAccount;
  bool notificationsHang = false;
  QStringList calls;

  bool incomingCallRinging() const override { return ringing; }
  std::optional<qint64> incomingCallAccountId() const override { return ringingAccount; }
  QCoro::Task<> silenceIncomingRingtone() override {
    calls << "silence";
    co_return;
  }
  // The account is neither used nor logged, so a test can see that calls were released but not for
  // whom.
  QCoro::Task<> releaseCallsForLogout(std::optional<qint64>) override {
    calls << "releaseCalls";
    co_return;
  }
  // The flag appears in the log as 1 or 0: account 101 with preferOnly set gives "register 101 1".
  void ensureSipRegistered(std::optional<qint64> prefer, bool preferOnly) override {
    calls << QString("register %1 %2").arg(prefer ? QString::number(*prefer) : "none").arg(preferOnly);
  }
  // The Completion awaited here is a temporary that nothing else holds, so with notificationsHang
  // set a caller that awaits this call stays waiting.
  QCoro::Task<> initNotifications() override {
    calls << "initNotifications";
    if (notificationsHang) co_await Completion();
  }
  QCoro::Task<> reloadContactDirectory() override {
    calls << "reloadContacts";
    co_return;
  }
  void clearCalendarReminders() override { calls << "clearReminders"; }
  // The screens' cases run without a sound server.
  void startAudioDevices() override { calls << "audioDevices"; }
  // Nor a system bus to watch the network on.
  void startNetworkQuality() override { calls << "networkQuality"; }
  QCoro::Task<> handleInitialNotificationAction() override {
    calls << "initialAction";
    co_return;
  }
};

}  // namespace tolvane::test

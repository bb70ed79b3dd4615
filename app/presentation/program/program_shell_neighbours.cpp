/*
 * Carries out what the shell asks for by passing each request to its owner. Tab operations go to
 * the TabHooks parts found in the registry or to the dialer's and home's free functions, call
 * operations go to the SIP service and the call manager, and another account's lists come from the
 * inbox. The call state flows the other way: changes in the engine's observables are copied into
 * callInProgress and hasIncomingCall, which the shell can watch.
 */
#include "presentation/program/program_shell_neighbours.h"

#include <QPointer>

#include "core/exception/data_exception.h"
#include "core/registry.h"
#include "presentation/bindings/tab_hooks.h"
#include "presentation/navigation/routes.h"
#include "presentation/screens/dialer/dialer_tab.h"
#include "presentation/screens/home/home_tab_hooks.h"
#include "presentation/screens/fax/fax_controller.h"
#include "presentation/screens/meetings/meetings_controller.h"
#include "services/messaging/inbox_service.h"
#include "services/notifications/awesome_notifications_controller.h"
#include "services/sip/call_manager.h"
#include "services/sip/call_transcription_service.h"
#include "services/sip/sip_service.h"

namespace tolvane {

namespace {

// A list request that failed is an error for the caller (the badge keeps its last count), not an empty list.
template <typename T>
QList<T> listOrThrow(const BaseResponseModel<QList<T>>& reply) {
  // The exception text is never empty: a reply without a message gets a fixed one.
  if (!reply.success) throw DataException(reply.message.isEmpty() ? QStringLiteral("request failed") : reply.message);
  // A successful reply without data counts as an empty list.
  return reply.data.value_or(QList<T>{});
}

// The registered parts, in owner order.
QList<TabHooks*> tabHookParts() {
  // Owners without a registered part are skipped. The result holds plain pointers, so it suits
  // only callers that finish without suspending.
  QList<TabHooks*> parts;
  for (const QString& owner : tabHookOwners()) {
    if (TabHooks* part = Registry::instance().find<TabHooks>(owner)) parts << part;
  }
  return parts;
}

}  // namespace

// The first part that returns a view wins, so owner order decides if two parts would build the
// same tab. The result is null when no part knows the tab.
QWidget* ShellTabSteps::buildTab(int tab, const QString& viewKey) {
  for (TabHooks* part : tabHookParts()) {
    if (QWidget* view = part->buildTab(tab, viewKey)) return view;
  }
  return nullptr;
}

QWidget* ShellTabSteps::buildEmbeddedProfile() { return buildDialerEmbeddedProfile(); }

QWidget* ShellTabSteps::buildEmbeddedChat() { return buildDialerEmbeddedChat(); }

// The parts are looked up again after every step: a step may end with an owner's part replaced.
QCoro::Task<> ShellTabSteps::refreshTabData(int tab) {
  for (const QString& owner : tabHookOwners()) {
    if (TabHooks* part = Registry::instance().find<TabHooks>(owner)) co_await part->refreshTabData(tab);
  }
}

// The parts reload one after another. An exception from one leaves the loop, and the later owners
// are then not reloaded.
QCoro::Task<> ShellTabSteps::reloadTabsForActiveAccount() {
  for (const QString& owner : tabHookOwners()) {
    if (TabHooks* part = Registry::instance().find<TabHooks>(owner)) co_await part->reloadForActiveAccount();
  }
}

void ShellTabSteps::clearSearch(int tab) {
  for (TabHooks* part : tabHookParts()) part->clearSearch(tab);
}

void ShellTabSteps::closeEmbeddedPanes() { closeDialerEmbeddedPanes(); }

void ShellTabSteps::refreshCallHistorySidebar() { refreshDialerCallHistorySidebar(); }

// The namespace is needed: the bare name would find this method first and call itself without end.
void ShellTabSteps::refreshHomeUnreadBadges() { tolvane::refreshHomeUnreadBadges(); }

void ShellTabSteps::scheduleDialerRecentActivity() { tolvane::scheduleDialerRecentActivity(); }

ProgramShellNeighbours::ProgramShellNeighbours(SipService& sip, CallManager& calls, InboxService& inbox, QObject* parent)
    : ShellTabSteps(parent), sip_(sip), calls_(calls), inbox_(inbox) {
  connect(&sip_.callStatus, &ObservableBase::changed, this, &ProgramShellNeighbours::mirrorCallState);
  connect(&calls_.hasIncomingCall, &ObservableBase::changed, this, &ProgramShellNeighbours::mirrorCallState);
  // The connections report later changes only, so the present state is copied once here.
  mirrorCallState();
}

void ProgramShellNeighbours::mirrorCallState() {
  const CallStatus status = sip_.callStatus();
  // Connecting, ringing and established all count as a call in progress; with any other status the
  // value is false.
  callInProgress.set(status == CallStatus::Connecting || status == CallStatus::Ringing ||
                     status == CallStatus::Established);
  hasIncomingCall.set(calls_.hasIncomingCall());
}

QCoro::Task<> ProgramShellNeighbours::initSip() {
  // The object may be destroyed while registration is awaited, so calls_ is touched afterwards
  // only if the guard is still set.
  QPointer<ProgramShellNeighbours> self(this);
  co_await sip_.ensureRegistered();
  if (self) calls_.reconcileIncomingUiAfterSipReady();
}

void ProgramShellNeighbours::ensureIncomingCallScreenVisible() {
  // The route check keeps a second call page from being opened over the first.
  if (calls_.hasIncomingCall() && currentRoute() != routePath(Routes::call)) goTo(Routes::call);
}

QCoro::Task<> ProgramShellNeighbours::ensureIncomingRingtoneForRingingScreen() {
  calls_.ensureIncomingRingtoneForRingingScreen();
  co_return;
}

void ProgramShellNeighbours::syncIncomingCallNotificationWithLifecycle(AppLifecycleState state) {
  // The result is dropped, so the caller neither waits for this work nor learns how it ended.
  [[maybe_unused]] auto syncing = calls_.syncIncomingCallNotificationWithLifecycle(state);
}

bool ProgramShellNeighbours::hasIncomingSipCallReady() const { return calls_.hasIncomingSipCallReady(); }

void ProgramShellNeighbours::warmSipForIncomingNotification() {
  [[maybe_unused]] auto warming = calls_.warmSipForIncomingNotification(calls_.incomingAccountUserId());
}

bool ProgramShellNeighbours::hasActiveSipCall() const { return sip_.activeCall() != nullptr; }

void ProgramShellNeighbours::tryReconnect() { [[maybe_unused]] auto reconnecting = sip_.tryReconnect(); }

void ProgramShellNeighbours::startCallTranscription() { CallTranscriptionService::instance(); }

void ProgramShellNeighbours::faxPageVisible() {
  // A controller that has not been created yet is left alone, so telling the fax page never brings
  // one into being.
  if (Registry::instance().isCreated<FaxController>()) Registry::instance().find<FaxController>()->onPageVisible();
}

void ProgramShellNeighbours::loadUpcomingMeetings() {
  if (Registry::instance().isCreated<MeetingsController>()) Registry::instance().find<MeetingsController>()->loadUpcomingMeetings();
}

QCoro::Task<> ProgramShellNeighbours::notificationPermission() {
  co_await AwesomeNotificationsController::instance().notificationPermission();
}

QCoro::Task<QList<TeamChatModel>> ProgramShellNeighbours::teamChatsOf(UserModel account) {
  // The account was taken by value, so the coroutine keeps its own copy while the request is
  // pending.
  auto request = inbox_.getTeamChats(account);
  const auto reply = co_await std::move(request);
  co_return listOrThrow(reply);
}

QCoro::Task<QList<SmsModel>> ProgramShellNeighbours::smsOf(UserModel account) {
  auto request = inbox_.getSms(account);
  const auto reply = co_await std::move(request);
  co_return listOrThrow(reply);
}

}  // namespace tolvane

#pragma once

// The shell's neighbours as the program has them: the call engine behind the back guard, the resume and
// ringing-call steps, and the inbox lists of another signed-in account behind its drawer badge. The tab
// screens' operations stay with the owners: the parts they register as TabHooks, run in owner order, and the
// dialer's panes and home's badges.

#include "presentation/bindings/shell_neighbours.h"

namespace tolvane {

class CallManager;
class InboxService;
class SipService;

// The tab screens' operations, over the owners' parts. The shell's tests build on it with their own engine.
class ShellTabSteps : public ShellNeighbours {
 public:
  explicit ShellTabSteps(QObject* parent = nullptr) : ShellNeighbours(parent) {}

  QWidget* buildTab(int tab, const QString& viewKey) override;
  QWidget* buildEmbeddedProfile() override;
  QWidget* buildEmbeddedChat() override;
  QCoro::Task<> refreshTabData(int tab) override;
  void clearSearch(int tab) override;
  void closeEmbeddedPanes() override;
  void refreshCallHistorySidebar() override;
  void refreshHomeUnreadBadges() override;
  void scheduleDialerRecentActivity() override;
  QCoro::Task<> reloadTabsForActiveAccount() override;
};

class ProgramShellNeighbours final : public ShellTabSteps {
  Q_OBJECT
 public:
  ProgramShellNeighbours(SipService& sip, CallManager& calls, InboxService& inbox, QObject* parent = nullptr);

  QCoro::Task<> initSip() override;
  void ensureIncomingCallScreenVisible() override;
  QCoro::Task<> ensureIncomingRingtoneForRingingScreen() override;
  void syncIncomingCallNotificationWithLifecycle(AppLifecycleState state) override;
  bool hasIncomingSipCallReady() const override;
  void warmSipForIncomingNotification() override;
  bool hasActiveSipCall() const override;
  void tryReconnect() override;
  void startCallTranscription() override;
  void faxPageVisible() override;
  void loadUpcomingMeetings() override;
  QCoro::Task<> notificationPermission() override;

  QCoro::Task<QList<TeamChatModel>> teamChatsOf(UserModel account) override;
  QCoro::Task<QList<SmsModel>> smsOf(UserModel account) override;

 private:
  void mirrorCallState();

  SipService& sip_;
  CallManager& calls_;
  InboxService& inbox_;
};

}  // namespace tolvane

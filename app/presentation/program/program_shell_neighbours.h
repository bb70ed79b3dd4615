#pragma once

// The shell's neighbours as the program has them: the call engine behind the back guard, the resume and
// ringing-call steps, and the inbox lists of another signed-in account behind its drawer badge. The tab
// screens' operations stay with the owners' TabHooks (ShellNeighbours runs them).

#include "presentation/bindings/shell_neighbours.h"

namespace tolvane {

class CallManager;
class InboxService;
class SipService;

class ProgramShellNeighbours final : public ShellNeighbours {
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

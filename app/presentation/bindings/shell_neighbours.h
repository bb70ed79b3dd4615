#pragma once

// What the shell asks of the subsystems whose screens it hosts and whose state it shows: the call engine
// (busy call, ringing call, registration), the network-quality probe, the messaging lists of another
// account, and the controllers of the tab screens (home, inbox, contacts, dialer, recordings) and of the
// drawer pages (fax, meetings). The program installs its implementation with
// `Registry::instance().put<ShellNeighbours>(...)` (presentation/program); the tab screens' operations run the
// parts that the tab owners register as TabHooks (tab_hooks.h). The observables here are the wiring points
// the owners keep up to date.

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include "core/app_lifecycle.h"
#include "core/observable.h"
#include "models/sms_model.h"
#include "models/team_chat_model.h"
#include "models/user_model.h"

class QWidget;

namespace tolvane {

class ShellNeighbours : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  static ShellNeighbours& current();

  // --- Call engine (SipService, CallManager) ---
  // The followed call is connecting, ringing or established.
  Observable<bool> callInProgress;
  Observable<bool> hasIncomingCall;
  // Waits for the SIP registration of the active account, then brings the ringing-call UI into line.
  virtual QCoro::Task<> initSip() = 0;
  virtual void ensureIncomingCallScreenVisible() = 0;
  virtual QCoro::Task<> ensureIncomingRingtoneForRingingScreen() = 0;
  virtual void syncIncomingCallNotificationWithLifecycle(AppLifecycleState) = 0;
  virtual bool hasIncomingSipCallReady() const = 0;
  virtual void warmSipForIncomingNotification() = 0;
  virtual bool hasActiveSipCall() const = 0;
  virtual void tryReconnect() = 0;
  // Creates the live-transcription service, which listens to the sockets from then on.
  virtual void startCallTranscription() = 0;

  // --- Notifications ---
  virtual QCoro::Task<> notificationPermission() = 0;

  // --- Network quality (NetworkQualityService) ---
  Observable<int> networkBars;  // 0 to 3
  Observable<QString> networkQualityText;

  // --- Messaging: another account's conversations (with that account's token and organisation) ---
  virtual QCoro::Task<QList<TeamChatModel>> teamChatsOf(UserModel account) = 0;
  virtual QCoro::Task<QList<SmsModel>> smsOf(UserModel account) = 0;

  // --- Tab screens ---
  // The active account's unread team-chat and SMS totals (HomeController).
  Observable<int> chatsUnread;
  Observable<int> smsUnread;
  // The dialer's embedded panes (DialerController).
  Observable<bool> embeddedProfileOpen;
  Observable<bool> embeddedChatOpen;
  // The view of a tab, named `viewKey`; none (no owner's part builds it) gives the shell's plain placeholder.
  virtual QWidget* buildTab(int tab, const QString& viewKey) = 0;
  virtual QWidget* buildEmbeddedProfile() = 0;
  virtual QWidget* buildEmbeddedChat() = 0;
  // Reloads what a tab shows (home: activity and recordings; chats and messages: inbox and badges;
  // contacts: soft refresh; dialer: recent contacts).
  virtual QCoro::Task<> refreshTabData(int tab) = 0;
  virtual void clearSearch(int tab) = 0;
  virtual void closeEmbeddedPanes() = 0;
  // Loads the dialer's recent activity when its list is empty.
  virtual void refreshCallHistorySidebar() = 0;
  virtual void refreshHomeUnreadBadges() = 0;
  virtual void scheduleDialerRecentActivity() = 0;
  // The tab controllers reset and reloaded for a newly active account (home, inbox, contacts, dialer,
  // recordings, fax, in that order).
  virtual QCoro::Task<> reloadTabsForActiveAccount() = 0;

  // --- Drawer pages ---
  virtual void faxPageVisible() = 0;
  virtual void loadUpcomingMeetings() = 0;
};

}  // namespace tolvane

#pragma once

// What the shell asks of the subsystems whose screens it hosts and whose state it shows: the call engine
// (busy call, ringing call, registration), the network-quality probe, the messaging lists of another
// account, and the controllers of the tab screens (home, inbox, contacts, dialer, recordings) and of the
// drawer pages (fax, meetings). Every operation is inert until its owner overrides it: a step that names a
// controller runs only while that controller is registered, so the inert default is "not registered".
// The call engine installs one subclass with `Registry::instance().put<ShellNeighbours>(...)`; the tab
// screens' operations run the parts that the tab owners register as TabHooks (tab_hooks.h) unless a
// subclass overrides them. The observables here are the wiring points the owners keep up to date.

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
  virtual QCoro::Task<> initSip() { co_return; }
  virtual void ensureIncomingCallScreenVisible() {}
  virtual QCoro::Task<> ensureIncomingRingtoneForRingingScreen() { co_return; }
  virtual void syncIncomingCallNotificationWithLifecycle(AppLifecycleState) {}
  virtual bool hasIncomingSipCallReady() const { return false; }
  virtual void warmSipForIncomingNotification() {}
  virtual bool hasActiveSipCall() const { return false; }
  virtual void tryReconnect() {}
  // Creates the live-transcription service, which listens to the sockets from then on.
  virtual void startCallTranscription() {}

  // --- Notifications ---
  virtual QCoro::Task<> notificationPermission() { co_return; }
  virtual void requestMicrophonePermission() {}

  // --- Network quality (NetworkQualityService) ---
  Observable<int> networkBars;  // 0 to 3
  Observable<QString> networkQualityText;

  // --- Messaging: another account's conversations (with that account's token and organisation) ---
  virtual QCoro::Task<QList<TeamChatModel>> teamChatsOf(UserModel account);
  virtual QCoro::Task<QList<SmsModel>> smsOf(UserModel account);

  // --- Tab screens ---
  // The active account's unread team-chat and SMS totals (HomeController).
  Observable<int> chatsUnread;
  Observable<int> smsUnread;
  // The dialer's embedded panes (DialerController).
  Observable<bool> embeddedProfileOpen;
  Observable<bool> embeddedChatOpen;
  // The view of a tab, named `viewKey`; none (no owner's part builds it) gives the shell's plain placeholder.
  virtual QWidget* buildTab(int tab, const QString& viewKey);
  virtual QWidget* buildEmbeddedProfile();
  virtual QWidget* buildEmbeddedChat();
  // Reloads what a tab shows (home: activity and recordings; chats and messages: inbox and badges;
  // contacts: soft refresh; dialer: recent contacts).
  virtual QCoro::Task<> refreshTabData(int tab);
  virtual void clearSearch(int tab);
  virtual void closeEmbeddedPanes();
  // Loads the dialer's recent activity when its list is empty.
  virtual void refreshCallHistorySidebar();
  virtual void refreshHomeUnreadBadges();
  virtual void scheduleDialerRecentActivity();
  // The tab controllers reset and reloaded for a newly active account (home, inbox, contacts, dialer,
  // recordings, fax, in that order).
  virtual QCoro::Task<> reloadTabsForActiveAccount();

  // --- Drawer pages ---
  virtual void faxPageVisible() {}
  virtual void loadUpcomingMeetings() {}
};

}  // namespace tolvane

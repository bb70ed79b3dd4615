#pragma once

// What the notification front needs of areas built elsewhere: the main window, the call engine (with the
// call bubble), the shell, the fax screens, the chat and fax lists and the contact directory. Each area
// `put`s its implementation in the program's composition; the front's own tests put stand-ins. Chat banner
// claims, open conversations and read marks come through `ChatAlerts` (services/socket_event_ports.h).

#include "models/notification_data.h"
#include "models/team_chat_model.h"
#include "services/socket_manager.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tolvane {

// The main window (the desktop window service).
class NotificationWindow {
 public:
  virtual ~NotificationWindow() = default;
  static NotificationWindow& current();
  // False while the call bubble shows; else true when the main window is hidden, minimised or not focused.
  virtual bool shouldShowSystemAlert() = 0;
  virtual void showAndFocusWindow() = 0;
};

// The call engine (call manager and incoming-call bookkeeping) and the call bubble it drives.
class NotificationCalls {
 public:
  virtual ~NotificationCalls() = default;
  static NotificationCalls& current();

  // A call is ringing in (the call manager's incoming call).
  virtual bool incomingCallRinging() const = 0;
  virtual void dismissIncomingCallBanner(qint64 notificationId) = 0;
  // IncomingCallCallerCache.save.
  virtual QCoro::Task<> saveIncomingCaller(std::optional<QString> callId, std::optional<QString> name,
                                           std::optional<QString> number) = 0;
  // DesktopCallBubbleCoordinator.sync.
  virtual QCoro::Task<> syncCallBubble() = 0;
  virtual void stopRingtone() = 0;
  virtual QCoro::Task<> ensureIncomingRingtoneForRingingScreen() = 0;

  // A call announced by a notification.
  virtual QCoro::Task<> seedIncomingFromNotification(NotificationData payload) = 0;
  virtual QCoro::Task<> warmSipForIncomingNotification(std::optional<qint64> accountUserId) = 0;
  virtual QCoro::Task<> handleIncomingCallPushWhileAppOpen(NotificationData payload) = 0;
  virtual QCoro::Task<> markIncomingCallHandledByUser(std::optional<QString> callId,
                                                      std::optional<qint64> accountUserId,
                                                      std::optional<QString> caller) = 0;
  virtual QCoro::Task<> rejectQuietIncomingNotification(qint64 accountUserId, std::optional<QString> callId,
                                                        std::optional<QString> caller, bool callWaiting) = 0;
  // The call screen waits for the shell: set when it cannot open yet, taken when it opens.
  virtual void markPendingIncomingCallRouteOpen() = 0;
  virtual bool takePendingIncomingCallRouteOpen() = 0;

  // An ended, missed or answered call reported from outside.
  virtual QCoro::Task<> clearIncomingAndCallEnded(std::optional<qint64> accountUserId,
                                                  std::optional<QString> callId, QList<qint64> preserveIds) = 0;
  virtual QCoro::Task<bool> isLocallyAnsweredCall(NotificationData payload) = 0;
  virtual QCoro::Task<> handleCallAnsweredElsewhere(NotificationData payload) = 0;
  virtual QCoro::Task<> dismissIncomingRingingFromRemote(NotificationData payload, QString reason) = 0;
  // MissedCallNotificationSuppressor.shouldSuppress / markHandled.
  virtual QCoro::Task<bool> shouldSuppressMissedCall(NotificationData payload) = 0;
  virtual QCoro::Task<> markMissedCallHandled(std::optional<qint64> accountUserId, std::optional<QString> callId,
                                              std::optional<QString> caller) = 0;
};

// The shell ("/nav") while its controller is registered.
class NotificationShell {
 public:
  virtual ~NotificationShell() = default;
  static NotificationShell& current();
  virtual bool isRegistered() const = 0;
  virtual QCoro::Task<> reloadForActiveAccount() = 0;
  // Tab numbers: 0 home, 1 chats, 2 messages, 3 contacts, 4 dialer.
  virtual void openTab(int tab) = 0;
  // Drops the controller so that the shell builds a new one for the new account.
  virtual void removeController() = 0;
};

// The fax screen while it is registered; it takes the pending fax open (NotificationRouting) when it starts.
class NotificationFax {
 public:
  virtual ~NotificationFax() = default;
  static NotificationFax& current();
  virtual bool isRegistered() const = 0;
  virtual void consumePendingOpen() = 0;
};

// The main window's pages, as far as a notification opens them. The notification front says which page a
// notification leads to; the window's page stack moves. Set by the presentation while the main window has
// its page stack (`setMain`); a registered one (tests) comes first; with neither, no page is showing and
// nothing opens.
class NotificationPages {
 public:
  // The page on top. `signIn` is the sign-in or the account choice; `overShell` a drawer page other than the
  // fax list, opened over the shell.
  enum class Page { none, splash, signIn, shell, overShell, call, faxList, faxConversation, other };

  virtual ~NotificationPages() = default;
  // None while neither is set.
  static NotificationPages* current();
  static void setMain(NotificationPages* pages);

  virtual Page top() const = 0;
  // Pushes the call page.
  virtual void openCall() = 0;
  // Closes every page and opens the shell.
  virtual void openShell() = 0;
  // Closes pages until the fax list or the shell is on top.
  virtual void closeFaxConversation() = 0;
  // Opens the fax list over the shell (in place of another drawer page).
  virtual void openFaxList() = 0;
  // Runs `fn` once the window has drawn its next frame; false, and `fn` dropped, while there is no window.
  virtual bool afterNextFrame(std::function<void()> fn) = 0;
};

// Lists that take notified messages in: the home and inbox lists (chat and SMS messages, by account and
// type "sms" / "team_chat") and the fax screens (a new fax, a fax conversation read elsewhere).
class NotificationFeeds {
 public:
  static NotificationFeeds& instance();
  ListenerList<qint64, const QString&, const TeamChatMessage&> chatMessages;
  ListenerList<qint64> faxArrived;
  ListenerList<qint64> faxRead;
};

// The contact directory's names.
class NotificationContacts {
 public:
  virtual ~NotificationContacts() = default;
  static NotificationContacts& current();
  // ContactsService.cachedDisplayName.
  virtual std::optional<QString> cachedDisplayName(const QString& number) = 0;
  // NotificationContactEnricher.enrich: caller and sender names rewritten from the directory.
  virtual QCoro::Task<NotificationData> enrich(NotificationData payload) = 0;
};

}  // namespace tolvane

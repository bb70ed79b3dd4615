#pragma once

// The dialer's number entry and call start: the dial field with its caret, the country that completes a
// national number, the number a call goes to, the call button's lock against double starts, and the
// caller-id line the call presents (remembered per user while the controller lives), and the calls that can
// be pulled here from the account's other devices. Call work goes to the engine; refusals and failures are
// reported through `showError`. It owns the recent-activity list, which follows the signed-in user and
// reloads after calls.

#include "core/observable.h"
#include "models/contact_model.h"
#include "models/did_model.h"
#include "models/user_model.h"
#include "models/dial_countries.h"
#include "presentation/screens/conversations/chat_room_arguments.h"
#include "presentation/screens/conversations/conversation_dialer.h"
#include "presentation/screens/dialer/dialer_engine.h"
#include "presentation/screens/dialer/recent_activity.h"
#include "presentation/screens/dialer/recent_contacts.h"

#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>

#include <QHash>

#include <functional>
#include <optional>

namespace tolvane {

// The dial field's text and selection; a negative start or end means no valid selection.
struct DialField {
  QString text;
  int selectionStart = 0;
  int selectionEnd = 0;
  bool operator==(const DialField&) const = default;
};

class DialerController : public QObject, public ConversationDialer {
  Q_OBJECT
 public:
  DialerController(DialerEngine& engine, const Observable<std::optional<UserModel>>& user,
                   RecentActivitySource& activitySource, QObject* parent = nullptr);

  Observable<QString> phoneNumber{QString()};
  Observable<DialField> field{DialField{}};
  Observable<DialCountry> selectedCountry{defaultDialCountry()};
  Observable<bool> isPlacingCall{false};
  Observable<std::optional<DidModel>> selectedDid;
  RecentActivity recentActivity;
  RecentContacts recentContacts;

  // Title and message of an error toast; the toast by default.
  std::function<void(const QString&, const QString&)> showError;
  // Tells the backend which line the user chose, under the modal loading dialog by default.
  std::function<QCoro::Task<>(DidModel)> reportChosenLine;
  // The contact directory's name for a number as it stands now; none when it has none.
  std::function<std::optional<QString>(const QString&)> directoryName;

  const DialerEngine& engine() const { return engine_; }
  bool isInCall() const;
  bool isCallButtonLocked() const;
  QString effectiveOutboundNumber() const;

  const Observable<QList<RemoteDeviceCall>>& pullableCalls() const { return engine_.pullableCalls(); }
  std::optional<QString> pullingCallId() const { return engine_.pullingCallId().value(); }
  bool isPullingCall() const { return engine_.isPullingCall().value(); }
  // No pull may start: a call is being placed or is live on any account, or a call rings in.
  bool isPullBlocked() const;
  // The name a pullable call is shown with: the directory's name for its number, else its label.
  QString pullDisplayName(const RemoteDeviceCall& call) const;

  // The user edits the field (typing, pasting); the controller's own rewrites go through the display.
  void editField(DialField next);
  void setPhoneNumber(const QString& number);
  void onKeyPressed(const QString& key);
  void onBackspace();
  void clearNumber();
  void selectCountry(const DialCountry& country);
  QCoro::Task<> makeCall();
  QCoro::Task<> dialNumber(QString number) override;
  // The user's choice of caller-id line; it stays theirs across changes of their record.
  QCoro::Task<> selectDid(DidModel line) override;
  // Pulls the call `callId` of another device here; a failure shows the engine's own text.
  QCoro::Task<> pullCall(QString callId);

  // A recent-contact chip puts its number into the field without calling.
  void selectRecentContact(const ContactModel& contact);
  // A recent-activity row's name, else its number, else "Unknown".
  QString displayNameForActivity(const InboxItemModel& row) const;
  // A row's unread messages or faxes for the signed-in user.
  qint64 unreadCountOf(const InboxItemModel& row) const;
  // Calls a recent-activity row's number through the usual checks; a row without a number does nothing.
  QCoro::Task<> callActivityItem(InboxItemModel row);

  // The contact the shell shows in place of its tab body (the embedded profile); none while that pane is closed.
  Observable<std::optional<ContactModel>> embeddedContact;
  bool isEmbeddedProfileOpen() const { return embeddedContact.value().has_value(); }
  // Whether the pane's composer takes the focus when the pane next opens.
  bool embeddedFocusComposer() const { return embeddedFocusComposer_; }
  // Shows `contact` in the pane. With the pane already open, `embeddedProfileShown` tells its page to show
  // the contact (the page keeps its controller from contact to contact).
  // Only one pane shows at a time: opening the profile closes the chat pane.
  void openEmbeddedProfile(const ContactModel& contact, bool focusComposer) override;
  void closeEmbeddedProfile() { embeddedContact.set(std::nullopt); }

  // The team chat the shell shows in place of its tab body (the embedded chat); none while that pane is closed.
  Observable<std::optional<ChatRoomArguments>> embeddedChat;
  bool isEmbeddedChatOpen() const { return embeddedChat.value().has_value(); }
  // Shows the chat in the pane and closes the profile pane. With the chat pane already open,
  // `embeddedChatShown` tells its room to switch (the room keeps its page from chat to chat).
  void openEmbeddedChat(const ChatRoomArguments& arguments) override;

  // The conversation screens' side of the dialer (ConversationDialer).
  Observable<std::optional<DidModel>>& selectedLine() override { return selectedDid; }
  void markTeamChatReadInActivity(qint64 chatId, std::optional<qint64> userId) override {
    recentActivity.markTeamChatAsRead(chatId, userId);
  }
  void markSmsReadInActivity(qint64 chatId, std::optional<qint64> userId) override {
    recentActivity.markSmsConversationAsRead(chatId, userId);
  }
  void showOutgoingSmsInActivity(const TeamChatMessage& message) override {
    recentActivity.applyOutgoingSmsPreview(message);
  }
  void reloadActivity() override { [[maybe_unused]] auto load = recentActivity.load(); }
  QWidget* makeActivitySidebar() override;
  void closeEmbeddedChat() { embeddedChat.set(std::nullopt); }
  void closeEmbeddedPanes();

 Q_SIGNALS:
  void embeddedProfileShown(const ContactModel& contact, bool focusComposer);
  void embeddedChatShown(const ChatRoomArguments& arguments);

 private:
  void syncSelectedDidForActiveUser();
  void syncDisplayText(const QString& text);
  void stripRedundantCountryPrefix();
  void applyCompleteNumber(const QString& complete, const QString& fallback);

  DialerEngine& engine_;
  const Observable<std::optional<UserModel>>& user_;
  QHash<qint64, qint64> chosenLineByUser_;
  std::optional<qint64> lastUserId_;
  bool suppressFieldSync_ = false;
  // From the press until the engine answers: a second press meanwhile would only be refused by the engine.
  bool pullRequested_ = false;
  bool embeddedFocusComposer_ = false;
};

}  // namespace tolvane

#pragma once

// Everything one contact's page shows about a number: the contact, its timeline of calls, voicemails and
// texts (kept live from the realtime socket), the SMS conversation and its sending, the voicemail player
// and the message search. One controller may show contact after contact: every load and send checks,
// after each wait, that the contact it started for is still the one shown, so nothing of a previous
// contact lands on (or is sent from) the next contact's page.

#include "core/clock.h"
#include "core/observable.h"
#include "models/chat_attachment_model.h"
#include "models/contact_model.h"
#include "models/did_model.h"
#include "models/sms_sender_eligibility_model.h"
#include "models/team_chat_model.h"
#include "models/user_model.h"
#include "presentation/screens/contact_details/contact_activity.h"
#include "presentation/screens/conversations/contact_details_arguments.h"
#include "services/sip/app_call_state.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QVariant>

#include <chrono>
#include <memory>

namespace tolvane {

namespace media {
class AudioPlayer;
}

// What the page reaches outside itself; `program()` is the running program's.
struct ContactDetailsPorts {
  // The composer's focus and clearing (set by the screen once its composer exists).
  std::function<void()> focusComposer;
  std::function<void()> clearComposer;
  // Calls the number.
  std::function<void(const QString&)> call;
  // The current call and the signed-in user's call records as the telephony engine keeps them; none while
  // there is no engine (no call can then concern the page).
  std::function<const Observable<AppCallState>*()> callState;
  std::function<const Observable<QList<CdrModel>>*()> callRecords;
  // The contacts list above this page: its lines, whether it is there to save a contact through, saving one
  // (false when refused) and taking in a contact changed here.
  std::function<QList<DidModel>()> directoryLines;
  std::function<bool()> hasDirectory;
  std::function<QCoro::Task<bool>(QString name, QString phone)> addContact;
  std::function<void(const ContactModel&)> syncContact;
  // Filled by the program (presentation/program/conversation_ports.cpp), which sees the screens around this one.
  static ContactDetailsPorts program();
};

class ContactDetailsController : public QObject {
  Q_OBJECT
 public:
  ContactDetailsController(const Observable<std::optional<UserModel>>& user, std::unique_ptr<media::AudioPlayer> player,
                           ContactDetailsArguments arguments = {}, QObject* parent = nullptr);
  // The signed-in user and a player trusting the configured authorities.
  explicit ContactDetailsController(ContactDetailsArguments arguments, QObject* parent = nullptr);
  ~ContactDetailsController() override;

  Observable<ContactModel> contact;
  Observable<bool> isSavingContact{false};
  Observable<bool> isLoadingActivity{false};
  Observable<bool> isSendingMessage{false};
  ObservableList<CdrModel> callRecords;
  ObservableList<VoicemailModel> voicemails;
  ObservableList<SmsMessageModel> smsMessages;
  Observable<QList<ContactActivityItem>> activity;
  Observable<std::optional<qint64>> smsChatId;
  Observable<std::optional<SmsSenderEligibility>> senderEligibility;
  Observable<bool> isSearchOpen{false};
  Observable<QString> searchQuery{QString()};
  Observable<std::optional<qint64>> playingVoicemailId;
  Observable<bool> isVoicemailPlaying{false};
  Observable<bool> isVoicemailLoading{false};
  Observable<std::chrono::milliseconds> voicemailDuration{std::chrono::milliseconds(0)};
  Observable<std::chrono::milliseconds> voicemailPosition{std::chrono::milliseconds(0)};
  // Voicemails whose transcription request is on its way.
  Observable<QSet<qint64>> transcribing;

  ContactDetailsPorts ports;

  // Binds the listeners and starts the first loads.
  void start();
  // Applies a composer focus asked for by the route once the page is on screen.
  void onReady();

  QCoro::Task<> showContact(ContactModel next, bool focusComposer);
  QCoro::Task<> refreshSmsSenderEligibility();
  void openSearch();
  void closeSearch();
  void onSearchChanged(const QString& text) { searchQuery.set(text); }
  bool hasActiveSearch() const { return isSearchOpen.value() && !searchQuery.value().trimmed().isEmpty(); }
  bool canEditContact() const;
  bool isSavedContact() const { return contact.value().id >= 1; }
  bool isSmsSendBlocked() const;
  std::optional<QString> smsSendBlockedReason() const;
  // The sending line: the user's own lines, then those of the call queues, then the organisation's.
  std::optional<DidModel> resolveDid() const;

  // Timeline.
  QCoro::Task<> fetchActivity();
  QCoro::Task<> fetchCallRecords();
  QCoro::Task<> fetchVoicemails();
  QCoro::Task<> fetchSmsMessages(bool useCache = true);
  QList<ContactActivityItem> visibleActivity() const { return filterActivity(activity.value(), searchQuery.value()); }
  void mergeCdrsForContact(const QList<CdrModel>& records);
  // After a call: fetch now and, with retries, again 2, 5 and 10 seconds apart while nothing newer started.
  QCoro::Task<> refreshCallRecordsAfterCallEvent(bool withRetries);

  // SMS conversation.
  QCoro::Task<> sendMessageWithAttachments(QString text, QList<ChatAttachmentModel> attachments);
  // A message from the realtime socket (the SMS listener calls this).
  void onIncomingSms(qint64 accountId, const std::optional<TeamChatMessage>& message);
  void onConversationVisible();
  void onConversationHidden();

  // Voicemail.
  QCoro::Task<> playVoicemail(VoicemailModel voicemail);
  void seekAudio(std::chrono::milliseconds position);
  void stopAudio();
  QCoro::Task<> markVoicemailReadById(qint64 id);
  void applyVoicemailMedia(qint64 voicemailId, const VoicemailMedia& media);
  // Asks for a transcript; a refusal is told by a toast and leaves the voicemail as it was.
  QCoro::Task<> transcribe(VoicemailModel voicemail);

  // The signed-in user's id: the account whose conversation the page shows.
  std::optional<qint64> accountUserId() const;

  // Calls the contact (the call tiles and the narrow header).
  void makeCall();

  // The contact sheet's save actions; each answers whether the contact was saved and shows its own refusals.
  // Saving goes through the contacts list, which creates the contact; the page then shows the saved record.
  QCoro::Task<bool> saveContact(QString name, QString phone);
  // An unsaved contact is saved instead.
  QCoro::Task<bool> updateContact(QString name, QString phone);

 private:
  void rebuildActivity(bool force);
  void bindCallListeners();
  void onCallStateChanged(const AppCallState& state);
  void onActiveOfficeChanged();
  // The record to save over: the shown contact when it carries its line and owner, else the directory's.
  QCoro::Task<std::optional<ContactModel>> savedRecord();
  std::optional<qint64> findCachedChatId() const;
  QCoro::Task<std::optional<qint64>> lookupChatIdFromApi(std::optional<DidModel> line);
  QCoro::Task<std::optional<qint64>> ensureChatId(quint64 ticket);
  QCoro::Task<std::optional<ContactModel>> ensureSavedContact(DidModel line, quint64 ticket);
  QCoro::Task<> sendOne(qint64 chatId, QString text, QList<ChatAttachmentModel> attachments);
  void markChatOpen(qint64 chatId);
  void onPlayerFailed();
  bool hasPermission(const char* name) const;
  bool stillShowing(quint64 ticket) const { return !closed_ && contactGeneration_.isCurrent(ticket); }

  const Observable<std::optional<UserModel>>& user_;
  std::unique_ptr<media::AudioPlayer> player_;
  ContactDetailsArguments arguments_;
  bool pendingComposerFocus_ = false;
  bool isConversationVisible_ = false;
  bool closed_ = false;
  bool started_ = false;
  int sendsInFlight_ = 0;
  std::optional<CallStatus> lastCallStatus_;
  std::optional<QString> lastRemoteNumber_;
  std::optional<qint64> lastActiveOfficeId_;
  // Raised whenever another contact is shown.
  Generation contactGeneration_;
  Generation callRefreshGeneration_;
  Generation eligibilityGeneration_;
};

}  // namespace tolvane

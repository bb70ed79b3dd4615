/*
 * Ties together the parts of the contact page: call history, voicemails, player, texts and
 * timeline share one page context holding the contact and the ports. start binds the listeners and
 * loads the activity once; showContact reuses the same controller for another contact by clearing
 * every part and loading again. Socket events and changes of the active office are passed on to
 * the part they concern. Loads are coroutines, so code after an await checks that the controller
 * still exists.
 */
#include "presentation/screens/contact_details/contact_details_controller.h"

#include "core/config/app_config.h"
#include "core/registry.h"
#include "models/contact_phone_utils.h"
#include "platform/media/audio_player.h"
#include "platform/media/gst_audio_player.h"
#include "services/authentication_service.h"
#include "services/socket_manager.h"

#include <QPointer>

namespace tolvane {

ContactDetailsController::ContactDetailsController(const Observable<std::optional<UserModel>>& user,
                                                   std::unique_ptr<media::AudioPlayer> player,
                                                   ContactDetailsArguments arguments, QObject* parent)
    : QObject(parent),
      user_(user),
      arguments_(std::move(arguments)),
      page_(user_, contact, ports),
      history_(page_),
      voicemails_(page_),
      player_(std::move(player), voicemails_),
      sms_(page_),
      editor_(page_),
      timeline_(history_.callRecords, voicemails_.voicemails, sms_.smsMessages) {
  // The contact and the ports get their values only here, after all parts have been constructed,
  // so the constructor of a part must not rely on them.
  contact.set(arguments_.contact.value_or(ContactModel{}));
  ports = ContactDetailsPorts::program();
}

ContactDetailsController::ContactDetailsController(ContactDetailsArguments arguments, QObject* parent)
    : ContactDetailsController(AuthService::instance().user,
                               std::make_unique<media::GstAudioPlayer>(AppConfig::current().extraCaCertificates),
                               std::move(arguments), parent) {}

// The page is closed first, so that a load still under way finds it closed. The socket callbacks
// capture this controller and must be removed before it is gone.
ContactDetailsController::~ContactDetailsController() {
  page_.close();
  if (auto* sockets = Registry::instance().find<SocketManager>()) {
    // The live texts and calls come over the active account's line: open it when nothing has yet.
    if (!sockets->socket()) sockets->syncWithAccountSessions();
    sockets->removeSmsIncomingListener(this);
    sockets->removeCdrIncomingListener(this);
  }
  // The parts go after this body, the conversation before the player: the open chat is cleared first.
}

void ContactDetailsController::start() {
  if (started_) return;
  started_ = true;
  // Focus is only noted here and given in onReady.
  pendingComposerFocus_ = arguments_.focusComposer;
  timeline_.start();
  player_.start();
  bindSocketListeners();
  history_.bindCallListeners();
  sms_.bindLineListener();
  // Stored before the watch is set up, so onActiveOfficeChanged has the right office to compare
  // with.
  lastActiveOfficeId_ = user_.value() ? user_.value()->activeOfficeId : std::nullopt;
  watch(&user_, this, [this] { onActiveOfficeChanged(); });
  // Without a number there is nothing to load, yet the eligibility to send is still looked up.
  // Neither task is awaited; both run on by themselves.
  if (page_.hasNumber()) [[maybe_unused]] auto load = fetchActivity();
  [[maybe_unused]] auto eligibility = sms_.refreshSmsSenderEligibility();
}

void ContactDetailsController::bindSocketListeners() {
  auto* sockets = Registry::instance().find<SocketManager>();
  if (!sockets) return;
  // The live texts and calls come over the active account's line: open it when nothing has yet.
  if (!sockets->socket()) sockets->syncWithAccountSessions();
  // Removing before adding keeps one registration per controller, even if this is run again.
  sockets->removeSmsIncomingListener(this);
  sockets->addSmsIncomingListener(this, [this](qint64 account, const std::optional<TeamChatMessage>& message) {
    sms_.onIncomingSms(account, message);
  });
  sockets->removeCdrIncomingListener(this);
  sockets->addCdrIncomingListener(this, [this](qint64 account, const std::optional<CdrModel>& record) {
    history_.onCdrFromSocket(account, record);
  });
}

void ContactDetailsController::onActiveOfficeChanged() {
  const auto office = user_.value() ? user_.value()->activeOfficeId : std::nullopt;
  // The user value also changes for other reasons; only a different office may stop playback and
  // reload.
  if (office == lastActiveOfficeId_) return;
  lastActiveOfficeId_ = office;
  // The voicemails belong to the office: the one playing and the list go with it.
  player_.stopAudio();
  if (page_.hasNumber()) [[maybe_unused]] auto load = voicemails_.fetchVoicemails();
}

// The request is cleared before the block is tested, so it is used up even when sending is
// blocked, and a later call does not take the focus.
void ContactDetailsController::onReady() {
  if (!pendingComposerFocus_) return;
  pendingComposerFocus_ = false;
  if (!sms_.isSmsSendBlocked() && ports.focusComposer) ports.focusComposer();
}

// The same contact means the same id and a matching, non-empty number. Then nothing is cleared:
// eligibility is refreshed, and the texts are reloaded only if a chat is already known. Anything
// else is a full switch.
QCoro::Task<> ContactDetailsController::showContact(ContactModel next, bool focusComposer) {
  const ContactModel& current = contact.value();
  if (!current.phoneNumber.trimmed().isEmpty() && phoneNumberMatches(current.phoneNumber, next.phoneNumber) &&
      current.id == next.id) {
    [[maybe_unused]] auto eligibility = sms_.refreshSmsSenderEligibility();
    if (focusComposer && !sms_.isSmsSendBlocked() && ports.focusComposer) ports.focusComposer();
    if (sms_.smsChatId.value()) co_await sms_.fetchSmsMessages(true);
    co_return;
  }
  // The page moves on before anything is cleared, so that a fetch still running for the previous
  // contact cannot refill the emptied lists.
  page_.showAnother();
  player_.stopAudio();
  sms_.forgetConversation();
  timeline_.closeSearch();
  if (ports.clearComposer) ports.clearComposer();
  history_.callRecords.clear();
  voicemails_.voicemails.clear();
  sms_.smsMessages.clear();
  timeline_.clear();
  // Must come after the clearing and before the loads, which read the number from the contact.
  contact.set(next);
  QPointer<ContactDetailsController> self(this);
  auto activityLoad = fetchActivity();
  auto eligibilityLoad = sms_.refreshSmsSenderEligibility();
  co_await std::move(activityLoad);
  co_await std::move(eligibilityLoad);
  // Unlike the branch for the same contact, focus waits here for the loads, so the block test uses
  // the new contact's eligibility.
  if (!self || page_.closed()) co_return;
  if (focusComposer && !sms_.isSmsSendBlocked() && ports.focusComposer) ports.focusComposer();
}

// All three fetches are started before the first is awaited, so they overlap, and the timeline is
// told that loading is over only when the last has returned.
QCoro::Task<> ContactDetailsController::fetchActivity() {
  QPointer<ContactDetailsController> self(this);
  timeline_.loadStarted();
  auto calls = history_.fetchCallRecords();
  auto mails = voicemails_.fetchVoicemails();
  auto texts = sms_.fetchSmsMessages(true);
  co_await std::move(calls);
  co_await std::move(mails);
  co_await std::move(texts);
  if (!self) co_return;
  timeline_.loadFinished();
}

// Does nothing for a blank number or when the call port is not set.
void ContactDetailsController::makeCall() {
  const QString number = contact.value().phoneNumber.trimmed();
  if (!number.isEmpty() && ports.call) ports.call(number);
}

}  // namespace tolvane

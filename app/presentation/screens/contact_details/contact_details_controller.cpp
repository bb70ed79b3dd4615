#include "presentation/screens/contact_details/contact_details_controller.h"

#include "core/config/app_config.h"
#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "core/registry.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/navigation/routes.h"
#include "core/utils/app_logger.h"
#include "core/utils/toast_presenter.h"
#include "models/contact_phone_utils.h"
#include "models/role_permissions.h"
#include "platform/media/audio_player.h"
#include "platform/media/gst_audio_player.h"
#include "presentation/screens/conversations/conversation_dialer.h"
#include "presentation/screens/home/home_controller.h"
#include "presentation/screens/inbox/inbox_controller.h"
#include "presentation/screens/nav/nav_controller.h"
#include "services/authentication_service.h"
#include "services/contacts/contacts_service.h"
#include "services/messaging/chat_notification_service.h"
#include "services/messaging/chat_read_api.h"
#include "services/messaging/inbox_service.h"
#include "services/messaging/sms_conversation_sync.h"
#include "services/messaging/sms_service.h"
#include "services/sip/cdr_service.h"
#include "services/sip/sip_service.h"
#include "services/socket_manager.h"

#include <QMap>
#include <QPointer>

#include <exception>

namespace tolvane {
namespace {

// The form of a sent or queued message that the conversation lists show as its newest.
TeamChatMessage previewOf(const SmsMessageModel& message, qint64 chatId, qint64 userId) {
  TeamChatMessage preview;
  preview.id = message.id;
  preview.chatId = message.chatId.value_or(chatId);
  preview.senderId = userId;
  preview.direction = message.direction;
  preview.body = message.body;
  preview.status = message.status;
  preview.metadata = message.metadata;
  preview.createdAt = message.createdAt.value_or(DateTime::now());
  return preview;
}

}  // namespace

ContactDetailsController::ContactDetailsController(const Observable<std::optional<UserModel>>& user,
                                                   std::unique_ptr<media::AudioPlayer> player,
                                                   ContactDetailsArguments arguments, QObject* parent)
    : QObject(parent), user_(user), player_(std::move(player)), arguments_(std::move(arguments)) {
  contact.set(arguments_.contact.value_or(ContactModel{}));
  ports = ContactDetailsPorts::program();
}

ContactDetailsController::ContactDetailsController(ContactDetailsArguments arguments, QObject* parent)
    : ContactDetailsController(AuthService::instance().user,
                               std::make_unique<media::GstAudioPlayer>(AppConfig::current().extraCaCertificates),
                               std::move(arguments), parent) {}

ContactDetailsController::~ContactDetailsController() {
  closed_ = true;
  if (auto* sockets = Registry::instance().find<SocketManager>()) {
    // The live texts and calls come over the active account's line: open it when nothing has yet.
    if (!sockets->socket()) sockets->syncWithAccountSessions();
    sockets->removeSmsIncomingListener(this);
    sockets->removeCdrIncomingListener(this);
  }
  if (auto* notifications = Registry::instance().find<ChatNotificationService>()) {
    const auto chatId = smsChatId.value();
    if (chatId) notifications->clearCurrentOpenChatIf(accountUserId(), chatId, QStringLiteral("sms"));
  }
  if (player_) {
    player_->disconnect(this);
    player_->stop();
  }
}

void ContactDetailsController::start() {
  if (started_) return;
  started_ = true;
  pendingComposerFocus_ = arguments_.focusComposer;
  connect(&callRecords, &ObservableList<CdrModel>::changed, this, [this] { rebuildActivity(false); });
  connect(&voicemails, &ObservableList<VoicemailModel>::changed, this, [this] { rebuildActivity(false); });
  connect(&smsMessages, &ObservableList<SmsMessageModel>::changed, this, [this] { rebuildActivity(false); });

  connect(player_.get(), &media::AudioPlayer::durationChanged, this, [this](auto d) { voicemailDuration.set(d); });
  connect(player_.get(), &media::AudioPlayer::positionChanged, this, [this](auto p) { voicemailPosition.set(p); });
  connect(player_.get(), &media::AudioPlayer::stateChanged, this, [this](media::PlayerState state) {
    isVoicemailPlaying.set(state == media::PlayerState::playing);
    if (state != media::PlayerState::completed) return;
    const auto finished = playingVoicemailId.value();
    playingVoicemailId.set(std::nullopt);
    voicemailPosition.set(std::chrono::milliseconds(0));
    if (finished) [[maybe_unused]] auto mark = markVoicemailReadById(*finished);
  });
  connect(player_.get(), &media::AudioPlayer::failed, this, [this](const QString&) { onPlayerFailed(); });

  if (auto* sockets = Registry::instance().find<SocketManager>()) {
    // The live texts and calls come over the active account's line: open it when nothing has yet.
    if (!sockets->socket()) sockets->syncWithAccountSessions();
    sockets->removeSmsIncomingListener(this);
    sockets->addSmsIncomingListener(this, [this](qint64 account, const std::optional<TeamChatMessage>& message) {
      onIncomingSms(account, message);
    });
    sockets->removeCdrIncomingListener(this);
    sockets->addCdrIncomingListener(this, [this](qint64 account, const std::optional<CdrModel>& record) {
      if (account != accountUserId().value_or(-1)) return;
      if (!record) [[maybe_unused]] auto refresh = refreshCallRecordsAfterCallEvent(false);
      else mergeCdrsForContact({*record});
    });
  }
  bindCallListeners();
  if (auto* inbox = Registry::instance().find<InboxController>()) {
    watch(&inbox->selectedDid, this, [this] {
      [[maybe_unused]] auto eligibility = refreshSmsSenderEligibility();
      if (smsChatId.value()) {
        if (auto* n = Registry::instance().find<ChatNotificationService>())
          n->clearCurrentOpenChatIf(accountUserId(), smsChatId.value(), QStringLiteral("sms"));
        smsChatId.set(std::nullopt);
      }
      smsMessages.clear();
      if (!contact.value().phoneNumber.trimmed().isEmpty()) [[maybe_unused]] auto load = fetchSmsMessages(false);
    });
  }
  lastActiveOfficeId_ = user_.value() ? user_.value()->activeOfficeId : std::nullopt;
  watch(&user_, this, [this] { onActiveOfficeChanged(); });
  if (!contact.value().phoneNumber.trimmed().isEmpty()) [[maybe_unused]] auto load = fetchActivity();
  [[maybe_unused]] auto eligibility = refreshSmsSenderEligibility();
}

void ContactDetailsController::onActiveOfficeChanged() {
  const auto office = user_.value() ? user_.value()->activeOfficeId : std::nullopt;
  if (office == lastActiveOfficeId_) return;
  lastActiveOfficeId_ = office;
  // The voicemails belong to the office: the one playing and the list go with it.
  stopAudio();
  if (!contact.value().phoneNumber.trimmed().isEmpty()) [[maybe_unused]] auto load = fetchVoicemails();
}

void ContactDetailsController::bindCallListeners() {
  if (const Observable<AppCallState>* calls = ports.callState ? ports.callState() : nullptr) {
    lastCallStatus_ = calls->value().status;
    watch(calls, this, [this, calls] { onCallStateChanged(calls->value()); });
  }
  if (const Observable<QList<CdrModel>>* records = ports.callRecords ? ports.callRecords() : nullptr)
    watch(records, this, [this, records] { mergeCdrsForContact(records->value()); });
}

void ContactDetailsController::onCallStateChanged(const AppCallState& state) {
  if (lastCallStatus_ == state.status) return;
  const std::optional<CallStatus> previous = std::exchange(lastCallStatus_, state.status);
  const QString number = state.remoteNumber.value_or(QString()).trimmed();
  if (!number.isEmpty()) lastRemoteNumber_ = number;
  const QString phone = contact.value().phoneNumber.trimmed();
  if (phone.isEmpty()) return;
  // A call whose number is not known at all is taken as this contact's.
  const std::optional<QString> party = number.isEmpty() ? lastRemoteNumber_ : std::optional<QString>(number);
  if (party && !phoneNumberMatches(*party, phone)) return;
  const auto inCall = [](std::optional<CallStatus> s) {
    return s == CallStatus::Connecting || s == CallStatus::Ringing || s == CallStatus::Established;
  };
  const bool finished = state.status == CallStatus::Ended || state.status == CallStatus::Failed;
  const bool backToIdle = state.status == CallStatus::Idle && inCall(previous);
  if (finished || backToIdle) [[maybe_unused]] auto refresh = refreshCallRecordsAfterCallEvent(true);
  else if (inCall(state.status)) [[maybe_unused]] auto refresh = refreshCallRecordsAfterCallEvent(false);
}

void ContactDetailsController::onReady() {
  if (!pendingComposerFocus_) return;
  pendingComposerFocus_ = false;
  if (!isSmsSendBlocked() && ports.focusComposer) ports.focusComposer();
}

std::optional<qint64> ContactDetailsController::accountUserId() const {
  const auto& u = user_.value();
  return u ? std::optional<qint64>(u->id) : std::nullopt;
}

bool ContactDetailsController::hasPermission(const char* name) const {
  return accountHasPermission(user_.value() ? &*user_.value() : nullptr, QString::fromLatin1(name));
}

QCoro::Task<> ContactDetailsController::showContact(ContactModel next, bool focusComposer) {
  const ContactModel& current = contact.value();
  if (!current.phoneNumber.trimmed().isEmpty() && phoneNumberMatches(current.phoneNumber, next.phoneNumber) &&
      current.id == next.id) {
    [[maybe_unused]] auto eligibility = refreshSmsSenderEligibility();
    if (focusComposer && !isSmsSendBlocked() && ports.focusComposer) ports.focusComposer();
    if (smsChatId.value()) co_await fetchSmsMessages(true);
    co_return;
  }
  contactGeneration_.next();
  stopAudio();
  if (auto* n = Registry::instance().find<ChatNotificationService>(); n && smsChatId.value())
    n->clearCurrentOpenChatIf(accountUserId(), smsChatId.value(), QStringLiteral("sms"));
  smsChatId.set(std::nullopt);
  closeSearch();
  if (ports.clearComposer) ports.clearComposer();
  callRecords.clear();
  voicemails.clear();
  smsMessages.clear();
  activity.set({});
  contact.set(next);
  QPointer<ContactDetailsController> self(this);
  auto activityLoad = fetchActivity();
  auto eligibilityLoad = refreshSmsSenderEligibility();
  co_await std::move(activityLoad);
  co_await std::move(eligibilityLoad);
  if (!self || closed_) co_return;
  if (focusComposer && !isSmsSendBlocked() && ports.focusComposer) ports.focusComposer();
}

std::optional<DidModel> ContactDetailsController::resolveDid() const {
  if (auto* inbox = Registry::instance().find<InboxController>()) {
    if (inbox->selectedDid.value()) return inbox->selectedDid.value();
    const QList<DidModel> lines = inbox->allDids();
    if (!lines.isEmpty()) return lines.first();
  }
  if (ports.directoryLines) {
    const QList<DidModel> lines = ports.directoryLines();
    if (!lines.isEmpty()) return lines.first();
  }
  const auto& u = user_.value();
  if (!u) return std::nullopt;
  if (!u->dids.isEmpty()) return u->dids.first();
  for (const CallQueuesModel& queue : u->callQueues)
    if (!queue.dids.isEmpty()) return queue.dids.first();
  if (u->organization && !u->organization->organizationDids.isEmpty()) return u->organization->organizationDids.first();
  return std::nullopt;
}

QCoro::Task<> ContactDetailsController::refreshSmsSenderEligibility() {
  const auto line = resolveDid();
  if (!line) {
    senderEligibility.set(std::nullopt);
    co_return;
  }
  const qint64 lineId = line->id;
  const quint64 ticket = eligibilityGeneration_.next();
  auto* inbox = Registry::instance().find<InboxController>();
  if (inbox && inbox->senderEligibility.value() && inbox->senderEligibility.value()->didId == lineId)
    senderEligibility.set(inbox->senderEligibility.value());
  QPointer<ContactDetailsController> self(this);
  const auto stillThisLine = [&] {
    if (!self || closed_ || !eligibilityGeneration_.isCurrent(ticket)) return false;
    const auto now = resolveDid();
    return now && now->id == lineId;
  };
  try {
    const auto answer = co_await SmsService::instance().getSenderEligibilityForDid(lineId);
    if (!stillThisLine()) co_return;
    senderEligibility.set(answer);
    if (auto* box = Registry::instance().find<InboxController>();
        box && box->selectedDid.value() && box->selectedDid.value()->id == lineId)
      box->senderEligibility.set(answer);
  } catch (const std::exception& e) {
    logWarning("[ContactDetails] Failed to fetch SMS sender eligibility", {.error = describeException(e)});
    if (!stillThisLine()) co_return;
    if (!senderEligibility.value() || senderEligibility.value()->didId != lineId) senderEligibility.set(std::nullopt);
  }
}

bool ContactDetailsController::canEditContact() const {
  return hasPermission(isSavedContact() ? "contact.update" : "contact.create");
}

QCoro::Task<bool> ContactDetailsController::saveContact(QString name, QString phone) {
  if (!ports.hasDirectory || !ports.hasDirectory() || !ports.addContact) co_return false;
  const QString previousNumber = contact.value().phoneNumber;
  QPointer<ContactDetailsController> self(this);
  isSavingContact.set(true);
  bool saved = false;
  try {
    saved = co_await ports.addContact(name, phone);
  } catch (...) {
    if (self) self->isSavingContact.set(false);
    throw;
  }
  if (!self) co_return saved;
  if (saved) {
    const ContactsService& directory = ContactsService::instance();
    auto record = directory.findCachedByPhone(phone);
    if (!record) record = directory.findCachedByPhone(previousNumber);
    // The sidebar follows the contact and reloads its notes for the saved record.
    if (record) contact.set(*record);
  }
  isSavingContact.set(false);
  co_return saved;
}

QCoro::Task<bool> ContactDetailsController::updateContact(QString name, QString phone) {
  if (!isSavedContact()) co_return co_await saveContact(name, phone);
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) {
    ToastPresenter::current().error(textOf("Please enter name"));
    co_return false;
  }
  const PhoneValidation checked = ContactPhoneUtils::validateForSave(phone);
  if (!checked.number) {
    ToastPresenter::current().error(checked.error == ContactPhoneValidationError::empty
                                        ? textOf("Please enter a phone number")
                                        : textOf("Please enter a valid phone number"));
    co_return false;
  }
  const QString number = *checked.number;
  QPointer<ContactDetailsController> self(this);
  isSavingContact.set(true);
  std::optional<ContactModel> updated;
  QString failure;
  try {
    // The update rewrites the contact's line and owner too: they are sent as the server holds them, never
    // guessed. A contact whose record cannot be found is not sent at all.
    const std::optional<ContactModel> record = co_await savedRecord();
    if (!self) co_return false;
    if (record)
      updated = co_await ContactsService::instance().updateContact(record->id, record->didId, trimmed, number,
                                                                   record->userId);
  } catch (const std::exception& e) {
    failure = describeException(e);
  }
  if (!self) co_return false;
  isSavingContact.set(false);
  if (!failure.isNull()) {
    ToastPresenter::current().error(failure);
    co_return false;
  }
  if (!updated) {
    ToastPresenter::current().error(textOf("Failed to update contact"));
    co_return false;
  }
  ToastPresenter::current().success(textOf("Contact updated successfully"));
  contact.set(*updated);
  if (ports.syncContact) ports.syncContact(*updated);
  co_return true;
}

QCoro::Task<std::optional<ContactModel>> ContactDetailsController::savedRecord() {
  const ContactModel shown = contact.value();
  const auto complete = [](const ContactModel& c) { return c.didId >= 0 && c.userId >= 0; };
  if (complete(shown)) co_return shown;
  ContactsService& directory = ContactsService::instance();
  const auto byId = [&]() -> std::optional<ContactModel> {
    for (const ContactModel& c : directory.directory())
      if (c.id == shown.id) return c;
    return std::nullopt;
  };
  auto found = byId();
  if (!found) {
    co_await directory.ensureDirectoryLoaded();
    found = byId();
  }
  if (found) co_return found;
  logWarning(QStringLiteral("[ContactDetails] Contact %1 is not in the directory; not updated").arg(shown.id));
  co_return std::nullopt;
}

bool ContactDetailsController::isSmsSendBlocked() const {
  if (!hasPermission("sms.send")) return true;
  return senderEligibility.value() && !senderEligibility.value()->eligible;
}

std::optional<QString> ContactDetailsController::smsSendBlockedReason() const {
  if (!hasPermission("sms.send")) return textOf("You don't have permission to send SMS");
  const auto& e = senderEligibility.value();
  if (!e || e->eligible) return std::nullopt;
  const QString reason = e->reason.value_or(QString()).trimmed();
  return reason.isEmpty() ? textOf("SMS sending unavailable") : reason;
}

void ContactDetailsController::openSearch() { isSearchOpen.set(true); }

void ContactDetailsController::closeSearch() {
  searchQuery.set(QString());
  isSearchOpen.set(false);
}

// ---- timeline

QCoro::Task<> ContactDetailsController::fetchActivity() {
  QPointer<ContactDetailsController> self(this);
  isLoadingActivity.set(true);
  auto calls = fetchCallRecords();
  auto mails = fetchVoicemails();
  auto texts = fetchSmsMessages(true);
  co_await std::move(calls);
  co_await std::move(mails);
  co_await std::move(texts);
  if (!self) co_return;
  rebuildActivity(true);
  isLoadingActivity.set(false);
}

void ContactDetailsController::rebuildActivity(bool force) {
  if (!force && isLoadingActivity.value()) return;
  activity.set(mergeActivity(callRecords.value(), voicemails.value(), smsMessages.value()));
}

QCoro::Task<> ContactDetailsController::fetchCallRecords() {
  const quint64 ticket = contactGeneration_.current();
  const QString phone = contact.value().phoneNumber;
  QPointer<ContactDetailsController> self(this);
  try {
    auto byNumberTask = InboxService::instance().getCdrsByPhoneNumber(phone);
    auto recentTask = InboxService::instance().getCdrs(50);
    const auto byNumber = co_await std::move(byNumberTask);
    const auto recent = co_await std::move(recentTask);
    if (!self || !stillShowing(ticket)) co_return;
    QList<CdrModel> merged;
    QMap<qint64, qsizetype> at;
    const auto put = [&](const CdrModel& record) {
      if (!record.id) return;
      if (auto it = at.find(*record.id); it != at.end()) merged[*it] = record;
      else {
        at.insert(*record.id, merged.size());
        merged << record;
      }
    };
    for (const CdrModel& record : callRecords.value()) put(record);
    bool any = false;
    if (byNumber.success && byNumber.data) {
      any = true;
      for (const CdrModel& record : *byNumber.data) put(record);
    }
    if (recent.success && recent.data) {
      any = true;
      for (const CdrModel& record : *recent.data) {
        const QString number = record.phoneNumber.value_or(QString()).trimmed();
        if (!number.isEmpty() && phoneNumberMatches(number, phone)) put(record);
      }
    }
    if (any) callRecords.set(merged);
  } catch (const std::exception& e) {
    logError("[ContactDetails] Failed to fetch call records", {.error = describeException(e)});
  }
}

QCoro::Task<> ContactDetailsController::fetchVoicemails() {
  const quint64 ticket = contactGeneration_.current();
  QPointer<ContactDetailsController> self(this);
  try {
    const auto reply = co_await InboxService::instance().getVoicemailsByPhoneNumber(contact.value().phoneNumber);
    if (!self || !stillShowing(ticket)) co_return;
    if (reply.success && reply.data) voicemails.set(*reply.data);
  } catch (const std::exception& e) {
    logError("[ContactDetails] Failed to fetch voicemails", {.error = describeException(e)});
  }
}

std::optional<qint64> ContactDetailsController::findCachedChatId() const {
  auto* inbox = Registry::instance().find<InboxController>();
  if (!inbox) return std::nullopt;
  if (!inbox->conversations()) return std::nullopt;
  const auto found = ContactPhoneUtils::findSmsByPhone(*inbox->conversations(), contact.value().phoneNumber);
  return found ? std::optional<qint64>(found->id) : std::nullopt;
}

QCoro::Task<std::optional<qint64>> ContactDetailsController::lookupChatIdFromApi(std::optional<DidModel> line) {
  if (!line) co_return std::nullopt;
  const QString phone = contact.value().phoneNumber;
  try {
    const auto reply = co_await SmsService::instance().getConversations(line->id, 50);
    if (!reply.success || !reply.data) co_return std::nullopt;
    const auto found = ContactPhoneUtils::findSmsByPhone(*reply.data, phone);
    co_return found ? std::optional<qint64>(found->id) : std::nullopt;
  } catch (const std::exception& e) {
    logError("[ContactDetails] Failed to look up SMS conversation", {.error = describeException(e)});
    co_return std::nullopt;
  }
}

QCoro::Task<> ContactDetailsController::fetchSmsMessages(bool useCache) {
  if (!hasPermission("sms.read")) {
    smsMessages.clear();
    co_return;
  }
  const quint64 ticket = contactGeneration_.current();
  const auto line = resolveDid();
  const auto lineId = line ? std::optional<qint64>(line->id) : std::nullopt;
  QPointer<ContactDetailsController> self(this);
  const auto stillFits = [&] {
    if (!self || !stillShowing(ticket)) return false;
    const auto now = resolveDid();
    return (now ? std::optional<qint64>(now->id) : std::nullopt) == lineId;
  };
  try {
    std::optional<qint64> chatId = useCache ? findCachedChatId() : std::nullopt;
    if (!chatId) chatId = co_await lookupChatIdFromApi(line);
    if (!stillFits() || !chatId) co_return;
    smsChatId.set(chatId);
    markChatOpen(*chatId);
    const QList<SmsMessageModel> messages = co_await SmsService::instance().getMessages(*chatId);
    if (!stillFits() || smsChatId.value() != chatId) co_return;
    smsMessages.set(messages);
  } catch (const std::exception& e) {
    logError("[ContactDetails] Failed to fetch SMS messages", {.error = describeException(e)});
  }
}

void ContactDetailsController::mergeCdrsForContact(const QList<CdrModel>& records) {
  const QString phone = contact.value().phoneNumber.trimmed();
  if (phone.isEmpty()) return;
  QList<CdrModel> copy = callRecords.value();
  bool changed = false;
  for (const CdrModel& record : records) {
    const QString number = record.phoneNumber.value_or(QString()).trimmed();
    if (!record.id || number.isEmpty() || !phoneNumberMatches(number, phone)) continue;
    const auto it = std::find_if(copy.begin(), copy.end(), [&](const CdrModel& c) { return c.id == record.id; });
    if (it == copy.end()) copy << record;
    else if (*it == record) continue;
    else *it = record;
    changed = true;
  }
  if (changed) callRecords.set(copy);
}

QCoro::Task<> ContactDetailsController::refreshCallRecordsAfterCallEvent(bool withRetries) {
  const quint64 generation = callRefreshGeneration_.next();
  const quint64 ticket = contactGeneration_.current();
  QPointer<ContactDetailsController> self(this);
  co_await fetchCallRecords();
  if (!withRetries) co_return;
  for (const qint64 wait : {2'000, 5'000, 10'000}) {
    co_await delay(wait);
    if (!self || !stillShowing(ticket) || !callRefreshGeneration_.isCurrent(generation)) co_return;
    co_await fetchCallRecords();
  }
}

void ContactDetailsController::onIncomingSms(qint64 accountId, const std::optional<TeamChatMessage>& message) {
  const auto chatId = smsChatId.value();
  const auto userId = accountUserId();
  if (!chatId || !userId || accountId != *userId || !message) return;
  if (!message->chatId || *message->chatId != *chatId) return;
  if (!SmsConversationSync::applyIncomingToMessageRoom(*userId, *message, smsMessages)) return;
  if (!isConversationVisible_) return;
  markChatOpen(*chatId);
  if (auto* n = Registry::instance().find<ChatNotificationService>()) {
    n->setCurrentOpenChat(userId, chatId, QStringLiteral("sms"));
    ChatReadApi::schedule(QStringLiteral("sms"), *chatId);
  }
}

// ---- SMS conversation

QCoro::Task<> ContactDetailsController::sendMessageWithAttachments(QString text, QList<ChatAttachmentModel> attachments) {
  text = text.trimmed();
  if (text.isEmpty() && attachments.isEmpty()) co_return;
  if (isSmsSendBlocked()) {
    ToastPresenter::current().error(textOf("SMS sending unavailable"), smsSendBlockedReason().value_or(QString()));
    co_return;
  }
  const quint64 ticket = contactGeneration_.current();
  QPointer<ContactDetailsController> self(this);
  const auto chatId = co_await ensureChatId(ticket);
  if (!self || !chatId || !stillShowing(ticket)) co_return;
  co_await sendOne(*chatId, text, attachments);
}

QCoro::Task<> ContactDetailsController::sendOne(qint64 chatId, QString text, QList<ChatAttachmentModel> attachments) {
  QPointer<ContactDetailsController> self(this);
  ++sendsInFlight_;
  isSendingMessage.set(true);
  SmsMessageModel queued;
  queued.chatId = chatId;
  queued.body = text;
  queued.direction = QStringLiteral("outgoing");
  queued.status = QStringLiteral("queued");
  queued.createdAt = DateTime::now();
  if (!attachments.isEmpty()) {
    Json files = Json::array();
    for (const ChatAttachmentModel& a : attachments)
      files.push_back({{"name", a.name.toStdString()}, {"type", a.mimeType.toStdString()}, {"path", a.path.toStdString()}});
    queued.metadata = RawJson(Json{{"attachments", files}});
  }
  smsMessages.append(queued);
  const auto pushPreview = [this](const SmsMessageModel& m) {
    const auto userId = accountUserId();
    if (!userId || (!m.chatId && !smsChatId.value())) return;
    const TeamChatMessage preview = previewOf(m, m.chatId.value_or(smsChatId.value().value_or(0)), *userId);
    if (auto* inbox = Registry::instance().find<InboxController>()) inbox->applyOutgoingSmsPreview(preview);
    if (auto* home = Registry::instance().find<HomeController>()) home->applyOutgoingSmsPreview(preview);
    if (ConversationDialer* dialer = ConversationDialer::find()) dialer->showOutgoingSmsInActivity(preview);
  };
  pushPreview(queued);
  const auto replaceQueued = [this, &queued](const SmsMessageModel& with) {
    const QList<SmsMessageModel>& now = smsMessages.value();
    const qsizetype at = now.indexOf(queued);
    if (at < 0) return false;
    smsMessages.replace(at, with);
    return true;
  };
  try {
    // Two plain awaits: an await inside a conditional expression is miscompiled by the compiler in use.
    std::optional<SmsMessageModel> sent;
    if (attachments.isEmpty()) sent = co_await SmsService::instance().sendMessage(text, chatId);
    else sent = co_await SmsService::instance().sendMessageWithAttachments(attachments, text, chatId);
    if (self) {
      SmsMessageModel confirmed = sent.value_or(queued);
      if (!sent) {
        confirmed.status = QStringLiteral("sent");
        confirmed.createdAt = DateTime::now();
      }
      if (replaceQueued(confirmed)) pushPreview(confirmed);
    }
  } catch (const std::exception& e) {
    if (self) {
      SmsMessageModel failed = queued;
      failed.status = QStringLiteral("failed");
      if (attachments.isEmpty()) failed.createdAt = DateTime::now();
      replaceQueued(failed);
      const QString reason = dataMessageOr(e, QString()).trimmed();
      ToastPresenter::current().error(textOf("Failed to send message"), reason);
    }
  }
  if (!self) co_return;
  // One flag for every send: it drops only when the last one has settled.
  if (--sendsInFlight_ == 0) isSendingMessage.set(false);
}

QCoro::Task<std::optional<qint64>> ContactDetailsController::ensureChatId(quint64 ticket) {
  if (smsChatId.value()) co_return smsChatId.value();
  const auto line = resolveDid();
  if (!line) {
    ToastPresenter::current().error(textOf("Please select a phone line first"));
    co_return std::nullopt;
  }
  QPointer<ContactDetailsController> self(this);
  const auto saved = co_await ensureSavedContact(*line, ticket);
  if (!self || !stillShowing(ticket)) co_return std::nullopt;
  if (!saved) {
    ToastPresenter::current().error(textOf("Failed to find or create contact"));
    co_return std::nullopt;
  }
  try {
    const auto id = co_await SmsService::instance().createOrGetChat(saved->id, line->id);
    if (!self || !stillShowing(ticket)) co_return std::nullopt;
    if (!id) {
      ToastPresenter::current().error(textOf("Failed to create conversation"));
      co_return std::nullopt;
    }
    smsChatId.set(id);
    markChatOpen(*id);
    co_return id;
  } catch (const std::exception& e) {
    if (self) ToastPresenter::current().error(textOf("Failed to create conversation"), describeException(e));
    co_return std::nullopt;
  }
}

QCoro::Task<std::optional<ContactModel>> ContactDetailsController::ensureSavedContact(DidModel line, quint64 ticket) {
  if (isSavedContact()) co_return contact.value();
  const QString number = ContactPhoneUtils::prepareDialNumber(contact.value().phoneNumber);
  if (number.isEmpty()) co_return std::nullopt;
  if (auto* directory = Registry::instance().find<ContactsService>()) {
    if (const auto known = directory->findCachedByPhone(number)) {
      contact.set(*known);
      co_return known;
    }
  }
  // The inbox's contact list may know it when the directory has not loaded it yet.
  if (auto* inbox = Registry::instance().find<InboxController>()) {
    if (const auto known = ContactPhoneUtils::findByPhone(inbox->contacts.value(), number)) {
      contact.set(*known);
      co_return known;
    }
  }
  const auto userId = accountUserId();
  if (!userId) co_return std::nullopt;
  const QString name = contact.value().name.trimmed().isEmpty() ? number : contact.value().name.trimmed();
  QPointer<ContactDetailsController> self(this);
  try {
    const auto created = co_await SmsService::instance().createContact(line.id, name, number, *userId);
    if (!self || !stillShowing(ticket)) co_return std::nullopt;
    if (created) {
      contact.set(*created);
      if (auto* directory = Registry::instance().find<ContactsService>()) directory->upsertInDirectory(*created);
    }
    co_return created;
  } catch (const std::exception& e) {
    logError("[ContactDetails] Failed to create contact for SMS", {.error = describeException(e)});
    co_return std::nullopt;
  }
}

void ContactDetailsController::markChatOpen(qint64 chatId) {
  if (!isConversationVisible_) return;
  const auto userId = accountUserId();
  if (auto* n = Registry::instance().find<ChatNotificationService>(); n && userId) {
    n->setCurrentOpenChat(userId, chatId, QStringLiteral("sms"));
    // The open conversation sends the server's read mark (the lists only mark it read here): without it the
    // conversation's unread count would come back with the next load of the lists. The page's scope drops
    // it when the page goes within the quiet period.
    if (chatId > 0) ChatReadApi::schedule(QStringLiteral("sms"), chatId);
  }
  if (auto* inbox = Registry::instance().find<InboxController>()) inbox->markSmsConversationAsRead(chatId, userId);
  if (auto* home = Registry::instance().find<HomeController>()) home->markSmsConversationAsRead(chatId, userId);
  if (ConversationDialer* dialer = ConversationDialer::find()) dialer->markSmsReadInActivity(chatId, userId);
}

void ContactDetailsController::onConversationVisible() {
  isConversationVisible_ = true;
  if (smsChatId.value()) markChatOpen(*smsChatId.value());
}

void ContactDetailsController::onConversationHidden() {
  isConversationVisible_ = false;
  const auto userId = accountUserId();
  if (!smsChatId.value() || !userId) return;
  if (auto* n = Registry::instance().find<ChatNotificationService>())
    n->clearCurrentOpenChatIf(userId, smsChatId.value(), QStringLiteral("sms"));
}

// ---- voicemail

QCoro::Task<> ContactDetailsController::playVoicemail(VoicemailModel voicemail) {
  const QString url = voicemail.media.isEmpty() ? QString() : voicemail.media.first().playUrl();
  if (url.isEmpty()) {
    ToastPresenter::current().error(textOf("Failed to play audio"));
    co_await markVoicemailReadById(voicemail.id);
    co_return;
  }
  if (playingVoicemailId.value() == voicemail.id) {
    if (isVoicemailPlaying.value()) player_->pause();
    else player_->resume();
    co_return;
  }
  if (playingVoicemailId.value()) player_->stop();
  isVoicemailLoading.set(true);
  playingVoicemailId.set(voicemail.id);
  voicemailPosition.set(std::chrono::milliseconds(0));
  voicemailDuration.set(std::chrono::milliseconds(0));
  try {
    player_->play(QUrl(url));
  } catch (const std::exception& e) {
    logError("[ContactDetails] Failed to play voicemail audio", {.error = describeException(e)});
    onPlayerFailed();
  }
  isVoicemailLoading.set(false);
}

void ContactDetailsController::seekAudio(std::chrono::milliseconds position) { player_->seek(position); }

void ContactDetailsController::stopAudio() {
  player_->stop();
  playingVoicemailId.set(std::nullopt);
  isVoicemailLoading.set(false);
  voicemailPosition.set(std::chrono::milliseconds(0));
}

void ContactDetailsController::onPlayerFailed() {
  if (!playingVoicemailId.value() && !isVoicemailLoading.value()) return;
  const auto failed = playingVoicemailId.value();
  playingVoicemailId.set(std::nullopt);
  isVoicemailPlaying.set(false);
  isVoicemailLoading.set(false);
  voicemailPosition.set(std::chrono::milliseconds(0));
  ToastPresenter::current().error(textOf("Failed to play audio"));
  if (failed) [[maybe_unused]] auto mark = markVoicemailReadById(*failed);
}

QCoro::Task<> ContactDetailsController::markVoicemailReadById(qint64 id) {
  const QList<VoicemailModel>& list = voicemails.value();
  const auto it = std::find_if(list.begin(), list.end(), [id](const VoicemailModel& v) { return v.id == id; });
  if (it == list.end() || it->read) co_return;
  voicemails.replace(it - list.begin(), it->copyWith({.read = true}));
  if (auto* home = Registry::instance().find<HomeController>()) home->applyVoicemailRead(id);
  try {
    co_await InboxService::instance().markVoicemailRead(id);
  } catch (const std::exception& e) {
    logError(QStringLiteral("[ContactDetails] Failed to mark voicemail %1 as read").arg(id), {.error = describeException(e)});
  }
}

void ContactDetailsController::applyVoicemailMedia(qint64 voicemailId, const VoicemailMedia& media) {
  const QList<VoicemailModel>& list = voicemails.value();
  const auto it = std::find_if(list.begin(), list.end(), [&](const VoicemailModel& v) { return v.id == voicemailId; });
  if (it != list.end()) voicemails.replace(it - list.begin(), it->mergeMedia(media));
}

QCoro::Task<> ContactDetailsController::transcribe(VoicemailModel voicemail) {
  if (voicemail.media.isEmpty() || !voicemail.media.first().id || transcribing.value().contains(voicemail.id)) co_return;
  const VoicemailMedia media = voicemail.media.first();
  QPointer<ContactDetailsController> self(this);
  auto busy = transcribing.value();
  busy.insert(voicemail.id);
  transcribing.set(busy);
  try {
    const VoicemailMedia updated = co_await InboxService::instance().transcribeVoicemail(
        voicemail.id, *media.id, media.transcriptionStatus == QLatin1String("failed"));
    if (self) applyVoicemailMedia(voicemail.id, updated);
  } catch (const DataException& e) {
    if (self) {
      if (e.code() == 403)
        ToastPresenter::current().error(textOf("turnOnVoicemailToTextTitle"), textOf("turnOnVoicemailToTextHint"));
      else if (e.code() == 502)
        ToastPresenter::current().error(textOf("transcriptionFailed"), textOf("transcriptionTryAgain"));
      else
        ToastPresenter::current().error(textOf("transcriptionFailed"), e.message());
    }
  } catch (const std::exception& e) {
    if (self) ToastPresenter::current().error(textOf("transcriptionFailed"), QString::fromUtf8(e.what()));
  }
  if (!self) co_return;
  busy = transcribing.value();
  busy.remove(voicemail.id);
  transcribing.set(busy);
}

void ContactDetailsController::makeCall() {
  const QString number = contact.value().phoneNumber.trimmed();
  if (!number.isEmpty() && ports.call) ports.call(number);
}

}  // namespace tolvane

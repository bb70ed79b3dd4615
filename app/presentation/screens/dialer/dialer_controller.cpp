/*
 * Holds the dial pad's text, the chosen caller-id line and the recent lists, and turns them into
 * requests to the call engine. The number is kept twice: field carries text and selection for
 * editing, phoneNumber the text that is dialed, and editField and syncDisplayText keep them in
 * step. Calling from an activity row or through dialNumber goes by way of setPhoneNumber to
 * makeCall, which validates the number before the engine receives it. makeCall and pullCall hold a
 * QPointer across the engine's await and stop if the controller has gone.
 */
#include "presentation/screens/dialer/dialer_controller.h"

#include "core/registry.h"
#include "models/contact_phone_utils.h"
#include "presentation/screens/dialer/call_history_sidebar.h"
#include "presentation/screens/dialer/caller_id_lines.h"
#include "presentation/screens/dialer/dial_failure_text.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/toast.h"
#include "services/contacts/contacts_service.h"
#include "services/sip/call_contacts.h"
#include "services/sip/cdr_service.h"
#include "services/sip/outbound_call_rules.h"

#include <algorithm>
#include <utility>

namespace tolvane {

namespace {

QString refusalText(ContactPhoneValidationError error) {
  switch (error) {
    case ContactPhoneValidationError::empty:
      return QStringLiteral("Please enter a phone number");
    case ContactPhoneValidationError::invalidExtension:
      return QStringLiteral("Please enter a valid extension");
    case ContactPhoneValidationError::invalidFormat:
      break;
  }
  return QStringLiteral("Please enter a valid phone number");
}

// Takes the line by value, because a reference could dangle while the coroutine is suspended. The
// dialog stays up until the selection call finishes.
QCoro::Task<> reportLineUnderLoadingDialog(DidModel line) {
  OverlayHandle loading = LoadingIndicator::show();
  co_await CdrService::instance().selectDid(std::move(line));
  loading.close();
}

// The conversation screens reach the dialer through ConversationDialer; the registry holds it as itself.
ConversationDialer* findDialerForConversations(bool build) {
  // With build false, a controller that has not been created yet gives null and is not requested
  // from the registry.
  Registry& registry = Registry::instance();
  if (!build && !registry.isCreated<DialerController>()) return nullptr;
  return registry.find<DialerController>();
}

// The constant exists for its initialiser: the comma expression registers the finder during static
// initialisation and then yields true.
[[maybe_unused]] const bool kDialerNamedToConversations =
    (ConversationDialer::setFinder(findDialerForConversations), true);

}  // namespace

DialerController::DialerController(DialerEngine& engine, const Observable<std::optional<UserModel>>& user,
                                   RecentActivitySource& activitySource, QObject* parent)
    : QObject(parent),
      recentActivity(user, activitySource),
      recentContacts(user),
      showError([](const QString& title, const QString& message) { Toast::error(title, message); }),
      reportChosenLine(reportLineUnderLoadingDialog),
      directoryName([](const QString& number) { return CallContacts::current().cachedDisplayName(number); }),
      engine_(engine),
      user_(user) {
  // Run once directly, since the signal reports later changes and a user may already be set.
  syncSelectedDidForActiveUser();
  connect(&user_, &ObservableBase::changed, this, &DialerController::syncSelectedDidForActiveUser);
  recentActivity.onCallStatus(engine_.callState().value().status);
  connect(&engine_.callState(), &ObservableBase::changed, this,
          [this] { recentActivity.onCallStatus(engine_.callState().value().status); });
}

void DialerController::syncSelectedDidForActiveUser() {
  const std::optional<UserModel>& user = user_.value();
  const std::optional<qint64> userId = user ? std::optional<qint64>(user->id) : std::nullopt;
  const bool otherAccount = userId != lastUserId_;
  // Covers signing in, signing out and switching accounts. The old lists are emptied before the
  // new loads begin, so one account's rows do not stay on screen for the next.
  if (otherAccount) {
    lastUserId_ = userId;
    recentActivity.clear();
    recentContacts.contacts.set({});
  }
  const std::optional<qint64> remembered =
      userId && chosenLineByUser_.contains(*userId) ? std::optional<qint64>(chosenLineByUser_.value(*userId))
                                                    : std::nullopt;
  // Chosen again on each user change, so a line that has left the profile gives way to the first
  // one, or to none.
  selectedDid.set(chooseCallerIdLine(callerIdLinesOf(user), remembered));
  // A profile refresh of the same account (every tab change makes one) keeps its lists: only another
  // account's are loaded.
  if (!otherAccount) return;
  // After a sign-out there is no id, so contacts are not loaded, while the activity source is
  // still asked to load.
  if (userId) recentContacts.load();
  recentActivity.load();
}

void DialerController::selectRecentContact(const ContactModel& contact) {
  setPhoneNumber(ContactPhoneUtils::prepareDialNumber(contact.phoneNumber));
}

// Falls back from the row's name to its number and then to "Unknown"; a value made of blanks
// counts as missing.
QString DialerController::displayNameForActivity(const InboxItemModel& row) const {
  const std::optional<UserModel>& user = user_.value();
  const InboxContext context = directoryNaming(user ? std::optional<qint64>(user->id) : std::nullopt);
  if (const QString name = row.displayName(context).trimmed(); !name.isEmpty()) return name;
  if (const QString number = row.phoneNumber().trimmed(); !number.isEmpty()) return number;
  return QStringLiteral("Unknown");
}

qint64 DialerController::unreadCountOf(const InboxItemModel& row) const {
  const std::optional<UserModel>& user = user_.value();
  return row.unreadCount(user ? std::optional<qint64>(user->id) : std::nullopt);
}

// The row is a copy because the list it came from can change while the call is being placed. A row
// without a number leaves the dial field as it was.
QCoro::Task<> DialerController::callActivityItem(InboxItemModel row) {
  const QString number = row.phoneNumber().trimmed();
  if (number.isEmpty()) co_return;
  setPhoneNumber(ContactPhoneUtils::prepareDialNumber(number));
  co_await makeCall();
}

QCoro::Task<> DialerController::selectDid(DidModel line) {
  // Remembered under the user's id, so switching accounts and back restores each one's line. The
  // id is read here, before the line is moved away in the last step.
  if (const std::optional<UserModel>& user = user_.value()) chosenLineByUser_.insert(user->id, line.id);
  selectedDid.set(line);
  // The backend's record of the choice is best effort: the local choice stands whatever it answers.
  co_await reportChosenLine(std::move(line));
}

// Ringing and connecting do not count, so keys pressed in those states still edit the number
// instead of sending tones.
bool DialerController::isInCall() const { return engine_.callState().value().status == CallStatus::Established; }

bool DialerController::isCallButtonLocked() const {
  const CallStatus status = engine_.callState().value().status;
  return isPlacingCall.value() || status == CallStatus::Connecting || status == CallStatus::Ringing ||
         status == CallStatus::Established;
}

// The flag is up while syncDisplayText writes the field; an edit made in response to that write
// then leaves phoneNumber alone.
void DialerController::editField(DialField next) {
  field.set(next);
  if (!suppressFieldSync_) phoneNumber.set(next.text);
}

// Sets the text from code. If the field already shows it, the caret and selection stay put;
// otherwise the caret moves to the end.
void DialerController::syncDisplayText(const QString& text) {
  phoneNumber.set(text);
  if (field.value().text == text) return;
  suppressFieldSync_ = true;
  field.set(DialField{text, int(text.size()), int(text.size())});
  suppressFieldSync_ = false;
}

// In a call the key goes out as a tone and the number is untouched. Otherwise it replaces the
// selection: "12345" with 1 to 3 selected and key "9" becomes "1945", caret at 2.
void DialerController::onKeyPressed(const QString& key) {
  if (isInCall()) {
    engine_.sendDtmf(key);
    return;
  }
  DialField current = field.value();
  if (key == "+" && current.text.contains('+')) return;
  int start = current.selectionStart;
  int end = current.selectionEnd;
  // A negative position means no caret, so the key is appended.
  if (start < 0 || end < 0) start = end = int(current.text.size());
  if (start > end) std::swap(start, end);
  // The stored selection may reach past the text, so both ends are limited to its length.
  start = std::min(start, int(current.text.size()));
  end = std::min(end, int(current.text.size()));
  const QString text = current.text.left(start) + key + current.text.mid(end);
  const int caret = start + int(key.size());
  editField(DialField{text, caret, caret});
  stripRedundantCountryPrefix();
}

// Removes the selection, or the character before the caret: "1234" with the caret at 2 becomes
// "134", caret at 1. Unlike a key press, it does nothing when there is no caret.
void DialerController::onBackspace() {
  if (isInCall()) return;
  const DialField current = field.value();
  if (current.text.isEmpty() || current.selectionStart < 0 || current.selectionEnd < 0) return;
  int start = std::min(current.selectionStart, current.selectionEnd);
  int end = std::min(std::max(current.selectionStart, current.selectionEnd), int(current.text.size()));
  start = std::min(start, end);
  if (start == end) {
    if (start == 0) return;
    --start;
  }
  editField(DialField{current.text.left(start) + current.text.mid(end), start, start});
}

void DialerController::clearNumber() { editField(DialField{}); }

void DialerController::selectCountry(const DialCountry& country) { selectedCountry.set(country); }

// Drops a country code typed in front of a national number, because effectiveOutboundNumber adds
// the selected country's code itself. Numbers with a plus, service codes and internal extensions
// are left alone.
void DialerController::stripRedundantCountryPrefix() {
  if (isInCall()) return;
  const QString text = field.value().text;
  if (text.startsWith('+') || hasStarOrHash(text)) return;
  const QString digits = dialDigits(text);
  if (digits.isEmpty() || ContactPhoneUtils::isInternalExtension(digits)) return;
  const DialCountry& country = selectedCountry.value();
  const QString stripped = ContactPhoneUtils::stripRedundantNationalCountryPrefix(digits, country.dialCode,
                                                                                  country.maxLength, country.minLength);
  // Compared with the digits and not the text, so a number that needs no stripping stays as typed.
  if (stripped != digits) syncDisplayText(stripped);
}

void DialerController::applyCompleteNumber(const QString& complete, const QString& fallback) {
  const std::optional<CompleteNumberParts> parts = splitCompleteNumber(complete);
  if (!parts || parts->countryCode.isEmpty() || parts->national.isEmpty()) {
    syncDisplayText(fallback);
    return;
  }
  // Set before the text, so whatever reacts to the new number already reads the matching country.
  if (std::optional<DialCountry> country = dialCountryByCode(parts->countryCode)) selectedCountry.set(*country);
  syncDisplayText(parts->national);
}

// Fills the field from outside the keypad. Extensions stay as they are and a leading plus is split
// into country and national part. Other input is tried with a plus added; if it does not split,
// the trimmed text is shown.
void DialerController::setPhoneNumber(const QString& number) {
  const QString trimmed = number.trimmed();
  if (trimmed.isEmpty()) return syncDisplayText({});
  if (ContactPhoneUtils::isInternalExtension(trimmed) && !trimmed.contains('+') && !hasStarOrHash(trimmed))
    return syncDisplayText(trimmed);
  if (trimmed.startsWith('+')) return applyCompleteNumber(trimmed, trimmed);
  applyCompleteNumber(ContactPhoneUtils::prepareDialNumber("+" + trimmed), trimmed);
}

// Builds the number to dial without changing what is displayed. The order matters: service codes,
// extensions and numbers with a plus must leave before the country code is added.
QString DialerController::effectiveOutboundNumber() const {
  const QString text = phoneNumber.value().trimmed();
  if (text.isEmpty()) return {};
  if (hasStarOrHash(text)) return ContactPhoneUtils::prepareDialNumber(text);
  if (ContactPhoneUtils::isInternalExtension(text) && !text.contains('+'))
    return ContactPhoneUtils::prepareDialNumber(text);
  if (text.startsWith('+')) return ContactPhoneUtils::prepareDialNumber(text);
  const QString digits = dialDigits(text);
  if (digits.isEmpty()) return {};
  const DialCountry& country = selectedCountry.value();
  // With dial code 1 and digits 2025550123, where nothing is stripped, the result is +12025550123.
  return "+" + country.dialCode +
         ContactPhoneUtils::stripRedundantNationalCountryPrefix(digits, country.dialCode, country.maxLength,
                                                               country.minLength);
}

QCoro::Task<> DialerController::makeCall() {
  if (isCallButtonLocked()) co_return;
  // A text with "*" or "#" is validated like any other: what the dial rules make of it is a phone number or
  // nothing.
  const PhoneValidation validation = ContactPhoneUtils::validateForDial(effectiveOutboundNumber());
  if (validation.error) {
    showError(refusalText(*validation.error), {});
    co_return;
  }
  // Relies on the validation supplying a number whenever it reports no error.
  const QString number = *validation.number;
  // The route may carry the organisation's code ("NW_201"); the user dials the bare extension.
  const QString own = user_.value() ? extensionNumberOf(user_.value()->extensionRoute) : QString();
  if (!own.isEmpty() && own == number) {
    showError(QStringLiteral("Cannot call your own extension"), {});
    co_return;
  }
  if (isCallButtonLocked()) co_return;
  // Raised before the await, so a second tap while the engine is working finds the button locked.
  isPlacingCall.set(true);
  // Lives in the coroutine's own frame, so it can still be tested after the await if the
  // controller was destroyed meanwhile.
  QPointer<DialerController> self(this);
  const CallResult result = co_await engine_.makeCall(number, selectedDid.value());
  if (!self) co_return;
  isPlacingCall.set(false);
  // A failed call keeps its number in the field, ready for another try.
  if (result.success)
    clearNumber();
  else
    showError(QStringLiteral("Call Failed"), friendlyDialFailureMessage(result.failedToInitiateMessage));
  // Runs after success and failure alike.
  recentActivity.refreshAfterCallEvent();
}

// Stricter than the call button's lock: an incoming call or a call on another lane also blocks a
// pull.
bool DialerController::isPullBlocked() const {
  return isCallButtonLocked() || engine_.hasIncomingCall().value() || engine_.anyLaneInCall().value();
}

// Prefers the directory's name for the number; an unset lookup, a blank number or a blank name
// leads to the call's own label.
QString DialerController::pullDisplayName(const RemoteDeviceCall& call) const {
  if (directoryName && call.number && !call.number->trimmed().isEmpty())
    if (const std::optional<QString> name = directoryName(*call.number); name && !name->trimmed().isEmpty())
      return name->trimmed();
  return call.label;
}

QCoro::Task<> DialerController::pullCall(QString callId) {
  // The engine's pulling state and this controller's own pending request are both checked, so a
  // second request is dropped until the first has been answered.
  if (isPullBlocked() || isPullingCall() || pullRequested_) co_return;
  pullRequested_ = true;
  QPointer<DialerController> self(this);
  const CallResult result = co_await engine_.pullCall(std::move(callId));
  if (!self) co_return;
  pullRequested_ = false;
  // The engine's text is shown unfiltered here, unlike in makeCall; a missing message becomes an
  // empty one.
  if (!result.success) showError(QStringLiteral("Call Failed"), result.failedToInitiateMessage.value_or(QString()));
}

// A number that comes out empty after preparation ends here, before the field is touched.
QCoro::Task<> DialerController::dialNumber(QString number) {
  const QString prepared = ContactPhoneUtils::prepareDialNumber(number);
  if (prepared.isEmpty()) co_return;
  setPhoneNumber(prepared);
  co_await makeCall();
}

// Closes the chat first, so the two panes are not open together. Whether the profile was open must
// be read before the contact is set; an open pane is told of the new contact by the signal. The
// focus wish is stored first, so it is in place when the contact changes.
void DialerController::openEmbeddedProfile(const ContactModel& contact, bool focusComposer) {
  closeEmbeddedChat();
  embeddedFocusComposer_ = focusComposer;
  const bool wasOpen = isEmbeddedProfileOpen();
  embeddedContact.set(contact);
  if (wasOpen) Q_EMIT embeddedProfileShown(contact, focusComposer);
}

// Mirrors openEmbeddedProfile, with the signal again reserved for a pane that was already open.
void DialerController::openEmbeddedChat(const ChatRoomArguments& arguments) {
  closeEmbeddedProfile();
  const bool wasOpen = isEmbeddedChatOpen();
  embeddedChat.set(arguments);
  if (wasOpen) Q_EMIT embeddedChatShown(arguments);
}

void DialerController::closeEmbeddedPanes() {
  closeEmbeddedProfile();
  closeEmbeddedChat();
}

// Created without a parent, so the caller takes ownership.
QWidget* DialerController::makeActivitySidebar() { return new CallHistorySidebar(*this); }

}  // namespace tolvane

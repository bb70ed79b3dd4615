/*
 * Keeps the list of calls with the contact shown, fed from three sides: fetches from the inbox
 * service, the app-wide call records, and records pushed over the socket. Changes of the live
 * call's status trigger new fetches. Records are matched to the contact by phone number and to
 * each other by id, so one call appears once. Replies that arrive after the page has moved on are
 * dropped by checking the page's ticket.
 */
#include "presentation/screens/contact_details/contact_call_history.h"

#include "core/exception/describe_exception.h"
#include "core/utils/app_logger.h"
#include "models/contact_phone_utils.h"
#include "services/messaging/inbox_service.h"

#include <QMap>
#include <QPointer>

#include <exception>

namespace tolvane {

// The page context is kept by reference, so it must outlive this object.
ContactCallHistory::ContactCallHistory(const ContactPageContext& page, QObject* parent) : QObject(parent), page_(page) {}

void ContactCallHistory::bindCallListeners() {
  if (const Observable<AppCallState>* calls = page_.ports.callState ? page_.ports.callState() : nullptr) {
    // Seeded with the present status, so that only a real change from here on counts as an event.
    lastCallStatus_ = calls->value().status;
    watch(calls, this, [this, calls] { onCallStateChanged(calls->value()); });
  }
  if (const Observable<QList<CdrModel>>* records = page_.ports.callRecords ? page_.ports.callRecords() : nullptr)
    watch(records, this, [this, records] { mergeCdrsForContact(records->value()); });
}

void ContactCallHistory::onCallStateChanged(const AppCallState& state) {
  // Other updates within the same status are ignored, so one status causes at most one refresh.
  if (lastCallStatus_ == state.status) return;
  const std::optional<CallStatus> previous = std::exchange(lastCallStatus_, state.status);
  const QString number = state.remoteNumber.value_or(QString()).trimmed();
  // Remembered even when the call is not with this contact, so a later status that carries no
  // number is still matched against the right party.
  if (!number.isEmpty()) lastRemoteNumber_ = number;
  const QString phone = page_.contact.value().phoneNumber.trimmed();
  if (phone.isEmpty()) return;
  // A call whose number is not known at all is taken as this contact's.
  const std::optional<QString> party = number.isEmpty() ? lastRemoteNumber_ : std::optional<QString>(number);
  if (party && !phoneNumberMatches(*party, phone)) return;
  const auto inCall = [](std::optional<CallStatus> s) {
    return s == CallStatus::Connecting || s == CallStatus::Ringing || s == CallStatus::Established;
  };
  const bool finished = state.status == CallStatus::Ended || state.status == CallStatus::Failed;
  // Idle counts as the end only when it follows a call in progress. Ringing, Established, Ended,
  // Idle thus gives a single fetch, another, one with retries, and then none.
  const bool backToIdle = state.status == CallStatus::Idle && inCall(previous);
  if (finished || backToIdle) [[maybe_unused]] auto refresh = refreshCallRecordsAfterCallEvent(true);
  else if (inCall(state.status)) [[maybe_unused]] auto refresh = refreshCallRecordsAfterCallEvent(false);
}

// A notice for another account is dropped. One without a record says nothing to merge, so the list
// is fetched again.
void ContactCallHistory::onCdrFromSocket(qint64 accountId, const std::optional<CdrModel>& record) {
  if (accountId != page_.accountUserId().value_or(-1)) return;
  if (!record) [[maybe_unused]] auto refresh = refreshCallRecordsAfterCallEvent(false);
  else mergeCdrsForContact({*record});
}

QCoro::Task<> ContactCallHistory::fetchCallRecords() {
  const quint64 ticket = page_.ticket();
  const QString phone = page_.contact.value().phoneNumber;
  QPointer<ContactCallHistory> self(this);
  try {
    // Both requests are started before either is awaited, so they run side by side.
    auto byNumberTask = InboxService::instance().getCdrsByPhoneNumber(phone);
    auto recentTask = InboxService::instance().getCdrs(50);
    const auto byNumber = co_await std::move(byNumberTask);
    const auto recent = co_await std::move(recentTask);
    // The object must be checked before page_ is touched, since it may have been destroyed during
    // the awaits.
    if (!self || !page_.stillShowing(ticket)) co_return;
    QList<CdrModel> merged;
    QMap<qint64, qsizetype> at;
    // A known id is overwritten in its place and a new one goes to the end, so the later source
    // wins. With 7 and 9 held and 9 and 12 fetched, the result is 7, the new 9, 12. Records
    // without an id are left out.
    const auto put = [&](const CdrModel& record) {
      if (!record.id) return;
      if (auto it = at.find(*record.id); it != at.end()) merged[*it] = record;
      else {
        at.insert(*record.id, merged.size());
        merged << record;
      }
    };
    // Read only now, after the awaits, so records merged in while the requests ran are not lost.
    for (const CdrModel& record : callRecords.value()) put(record);
    bool any = false;
    if (byNumber.success && byNumber.data) {
      any = true;
      for (const CdrModel& record : *byNumber.data) put(record);
    }
    if (recent.success && recent.data) {
      any = true;
      // These are recent calls with anyone, so they need the number check that the first reply
      // does not.
      for (const CdrModel& record : *recent.data) {
        const QString number = record.phoneNumber.value_or(QString()).trimmed();
        if (!number.isEmpty() && phoneNumberMatches(number, phone)) put(record);
      }
    }
    // When neither request succeeded the old list stays untouched.
    if (any) callRecords.set(merged);
  } catch (const std::exception& e) {
    logError("[ContactDetails] Failed to fetch call records", {.error = describeException(e)});
  }
}

void ContactCallHistory::mergeCdrsForContact(const QList<CdrModel>& records) {
  const QString phone = page_.contact.value().phoneNumber.trimmed();
  if (phone.isEmpty()) return;
  QList<CdrModel> copy = callRecords.value();
  // A record equal to the one held is no change, and without a change the list is not set again.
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

// Each call takes a new generation, with or without retries, and so ends the retries of an earlier
// one. A failed fetch does not end them, because fetchCallRecords logs the exception itself.
QCoro::Task<> ContactCallHistory::refreshCallRecordsAfterCallEvent(bool withRetries) {
  const quint64 generation = callRefreshGeneration_.next();
  const quint64 ticket = page_.ticket();
  QPointer<ContactCallHistory> self(this);
  co_await fetchCallRecords();
  if (!withRetries) co_return;
  // Counted from the first fetch, the retries come after about 2, 7 and 17 seconds, plus the time
  // the fetches take.
  for (const qint64 wait : {2'000, 5'000, 10'000}) {
    co_await delay(wait);
    if (!self || !page_.stillShowing(ticket) || !callRefreshGeneration_.isCurrent(generation)) co_return;
    co_await fetchCallRecords();
  }
}

}  // namespace tolvane

/*
 * Keeps the merged list of recent calls, messages, chats, voicemails and faxes for the signed-in
 * user. Full loads replace the list through mergeFetched(), while call records are put in directly
 * and confirmed by a delayed load. Both end in setItems(), which removes duplicates and tells the
 * listeners. Only one load runs at a time, and the end of a call starts up to two more to pick up
 * its record.
 */
#include "presentation/screens/dialer/recent_activity.h"

#include "core/registry.h"
#include "presentation/screens/dialer/recent_activity_order.h"
#include "services/messaging/chat_notification_service.h"
#include "services/messaging/chat_notification_tags.h"
#include "services/messaging/sms_conversation_sync.h"
#include "services/notifications/notification_ports.h"

#include <QPointer>

#include <exception>

namespace tolvane {

namespace {

bool isLiveStatus(CallStatus status) {
  return status == CallStatus::Connecting || status == CallStatus::Ringing || status == CallStatus::Established;
}

}  // namespace

RecentActivity::RecentActivity(const Observable<std::optional<UserModel>>& user, RecentActivitySource& source,
                               QObject* parent)
    : QObject(parent),
      isFaxThreadOpen([](qint64 id) {
        return ChatNotificationService::instance().isConversationVisible(
            ChatNotificationTags::tagFor(QStringLiteral("fax"), id));
      }),
      user_(user),
      source_(source) {
  // Registered under this as its key, which is how the destructor finds the entry to remove.
  NotificationFeeds::instance().faxRead.add(this, [this](qint64 chatId) { markFaxConversationAsRead(chatId); });
}

RecentActivity::~RecentActivity() {
  // Closing everything at once may have disposed the feeds first; asking for them then would build new ones.
  if (Registry::instance().isCreated<NotificationFeeds>()) NotificationFeeds::instance().faxRead.remove(this);
}

std::optional<qint64> RecentActivity::activeUserId() const {
  return user_.value() ? std::optional<qint64>(user_.value()->id) : std::nullopt;
}

// Rows of the other kinds keep their order and the new ones go behind them, before setItems()
// removes duplicates.
void RecentActivity::replaceKind(InboxItemType kind, const QList<InboxItemModel>& rows) {
  QList<InboxItemModel> next;
  for (const InboxItemModel& row : items_)
    if (row.type != kind) next << row;
  setItems(next + rows);
}

bool RecentActivity::isActiveAccount(qint64 accountId) const {
  return user_.value() && user_.value()->id == accountId;
}

void RecentActivity::setItems(const QList<InboxItemModel>& rows) {
  items_ = dedupeRecentActivity(rows);
  Q_EMIT itemsChanged();
}

// The remembered fax reads go even when the list is already empty; listeners hear of it only when
// rows were really removed.
void RecentActivity::clear() {
  readFaxIds_.clear();
  if (items_.isEmpty()) return;
  items_.clear();
  Q_EMIT itemsChanged();
}

// Runs after the fetch has ended, so items_ holds what is on screen by then. The shown messages,
// chats and faxes go into the merges next to the fetched ones, so that read state known here is
// taken into account. Calls and voicemails are taken as fetched, apart from calls that are not to
// be listed.
QList<InboxItemModel> RecentActivity::mergeFetched(const UserModel& user, const RecentActivityFetch& fetched) {
  const QList<SmsModel> shownSms = recordsOf(items_, &InboxItemModel::message);
  const QList<TeamChatModel> shownChats = recordsOf(items_, &InboxItemModel::chat);
  const QList<FaxConversation> shownFaxes = recordsOf(items_, &InboxItemModel::fax);

  QList<InboxItemModel> rows;
  for (const CdrModel& record : fetched.calls)
    if (isListedCall(record)) rows << InboxItemModel::fromCdr(record);
  for (const SmsModel& sms : SmsConversationSync::mergeSmsWithLocalReadState(user.id, fetched.sms, &shownSms))
    rows << InboxItemModel::fromMessage(sms);
  for (const TeamChatModel& chat :
       SmsConversationSync::mergeTeamChatsWithLocalReadState(user.id, fetched.teamChats, &shownChats))
    rows << InboxItemModel::fromChat(chat);
  for (const VoicemailModel& voicemail : fetched.voicemails) rows << InboxItemModel::fromVoicemail(voicemail);
  for (const FaxConversation& fax : mergeFaxUnread(fetched.faxes, readFaxIds_, shownFaxes, isFaxThreadOpen, user.id))
    rows << InboxItemModel::fromFax(fax);
  return rows;
}

QCoro::Task<> RecentActivity::load() {
  // This load does the work of one still waiting in the debounce timer.
  debounce_.stop();
  const std::optional<UserModel> user = user_.value();
  if (!user) {
    clear();
    co_return;
  }
  // Requests during a running load only set a flag, so three of them lead to one further load, not
  // three. Their callers get control back at once, before the new rows are there.
  if (isLoading.value()) {
    reloadPending_ = true;
    co_return;
  }
  isLoading.set(true);
  // The object may be destroyed while the fetch is awaited; no member may be touched after it
  // until this pointer has been checked.
  QPointer<RecentActivity> self(this);
  std::optional<RecentActivityFetch> fetched;
  try {
    fetched = co_await source_.fetch(*user);
  } catch (const std::exception&) {
    // A failed load keeps the list it had; the next event or reload tries again.
  }
  if (!self) co_return;
  // Rows fetched for an account that is no longer signed in are not shown.
  if (fetched && user_.value() && user_.value()->id == user->id) setItems(mergeFetched(*user, *fetched));
  isLoading.set(false);
  // The flag is cleared and isLoading is already false before the restart, or the new call would
  // only queue itself again. It reads the user afresh, so it also serves an account switched to in
  // the meantime.
  if (reloadPending_) {
    reloadPending_ = false;
    load();
  }
}

void RecentActivity::scheduleLoad(qint64 delayMs) {
  debounce_.start(delayMs, [this] { load(); });
}

void RecentActivity::onReconnect(qint64 accountId) {
  if (isActiveAccount(accountId)) scheduleLoad();
}

// Shows the record at once and schedules a load to bring the list in line with the server. An
// event without a record can only schedule the load.
void RecentActivity::onCallRecord(qint64 accountId, const std::optional<CdrModel>& record) {
  if (!isActiveAccount(accountId)) return;
  if (!record) return scheduleLoad(kCallRecordDebounceMs);
  if (!isListedCall(*record)) return;
  QList<InboxItemModel> rows = items_;
  const InboxItemModel row = InboxItemModel::fromCdr(*record);
  // A row is replaced only when the record has an id and the ids agree; a record without one is
  // put in front as a new row.
  auto same = std::find_if(rows.begin(), rows.end(), [&](const InboxItemModel& r) {
    return r.type == InboxItemType::call && r.cdr && record->id && r.cdr->id == record->id;
  });
  if (same != rows.end())
    *same = row;
  else
    rows.prepend(row);
  setItems(rows);
  // Remembered so that the refresh after the call can tell whether a load has brought this record.
  if (record->id) pendingCdrId_ = record->id;
  scheduleLoad(kCallRecordDebounceMs);
}

void RecentActivity::onCallStatus(CallStatus status) {
  const std::optional<CallStatus> previous = lastCallStatus_;
  if (previous == status) return;
  lastCallStatus_ = status;
  // The first status seen is where the controller starts, not a change.
  if (!previous) return;
  // Idle counts as an end only straight from a live status. Established, Ended, Idle thus
  // refreshes once, at Ended, and Established directly to Idle refreshes once too.
  const bool ended = status == CallStatus::Ended || status == CallStatus::Failed ||
                     (status == CallStatus::Idle && previous && isLiveStatus(*previous));
  if (ended) refreshAfterCallEvent();
}

bool RecentActivity::holdsCallRecord(qint64 id) const {
  return std::any_of(items_.begin(), items_.end(), [id](const InboxItemModel& row) {
    return row.type == InboxItemType::call && row.cdr && row.cdr->id == id;
  });
}

void RecentActivity::refreshAfterCallEvent() {
  // Each ended call takes a new number, which lets a refresh still waiting on its load see that a
  // later one has replaced it.
  const quint64 generation = ++refreshGeneration_;
  const std::optional<qint64> expected = pendingCdrId_;
  afterCall_.start(kAfterCallFirstMs, [this, expected, generation] { loadAfterCall(expected, true, generation); });
}

// Loads once and, if needed, a second time. With record 71 expected, the second load is skipped
// when row 71 is in the list after the first; with no record expected there is nothing to check,
// so the second one follows.
QCoro::Task<> RecentActivity::loadAfterCall(std::optional<qint64> expected, bool first, quint64 generation) {
  QPointer<RecentActivity> self(this);
  co_await load();
  if (!self) co_return;
  // The second attempt is the last: the expected id is dropped whether or not its record arrived.
  if (!first) {
    if (expected) pendingCdrId_.reset();
    co_return;
  }
  // A newer call's refresh owns the timer now.
  if (generation != refreshGeneration_) co_return;
  // A load that succeeds replaces the whole list, so a row put in earlier by onCallRecord()
  // remains only if the fetch returned it too.
  if (expected && holdsCallRecord(*expected)) {
    pendingCdrId_.reset();
    co_return;
  }
  afterCall_.start(kAfterCallSecondMs, [this, expected, generation] {
    if (generation == refreshGeneration_) loadAfterCall(expected, false, generation);
  });
}

}  // namespace tolvane

/*
 * Decides which tabs the home screen offers and which items each one lists. Source records are
 * filtered, converted to inbox items and sorted newest first; the starred and spam lists are also
 * reduced to one row per phone number. The functions work on what they are given and keep no
 * state, so the user id and the test for own numbers are passed in. Sorting and deduplication
 * share one comparison, which makes the row kept for a number the one that would sort first.
 */
#include "presentation/screens/home/home_tabs.h"

#include "models/contact_phone_utils.h"

#include <algorithm>
#include <vector>

namespace tolvane {

namespace {

// Breaks ties between items with the same timestamp: a call and a voicemail of the same
// microsecond list the call first.
int kindRank(InboxItemType type) {
  switch (type) {
    case InboxItemType::call: return 0;
    case InboxItemType::voicemail: return 1;
    case InboxItemType::message: return 2;
    case InboxItemType::chat: return 3;
    case InboxItemType::fax: return 4;
  }
  // Reached only by a value outside the listed kinds, which then sorts last among equal dates.
  return 5;
}

// What the newest-first order compares: the date (none counts as the epoch), then the kind.
struct ActivityKey {
  qint64 micros;
  int rank;
};

ActivityKey activityKey(const InboxItemModel& item) {
  const auto at = item.sortDate();
  return {at ? at->microsecondsSinceEpoch() : 0, kindRank(item.type)};
}

// Strict on purpose: two equal keys are not before each other in either direction, as the standard
// sort requires. The deduplication relies on it too, keeping the earlier item on a tie.
bool listedBefore(const ActivityKey& a, const ActivityKey& b) {
  if (a.micros != b.micros) return a.micros > b.micros;
  return a.rank < b.rank;
}

template <typename Record, typename Make>
void appendAll(QList<InboxItemModel>& out, const QList<Record>& records, Make make) {
  for (const Record& r : records) out.append(make(r));
}

template <typename Record, typename Make, typename Keep>
void appendIf(QList<InboxItemModel>& out, const QList<Record>& records, Make make, Keep keep) {
  for (const Record& r : records)
    if (keep(r)) out.append(make(r));
}

// The result is in deduplication order, not by date; buildHomeTab sorts it afterwards.
QList<InboxItemModel> flaggedCalls(const QList<CdrModel>& cdrs, bool CdrModel::*flag) {
  QList<InboxItemModel> out;
  appendIf(out, cdrs, InboxItemModel::fromCdr, [flag](const CdrModel& c) { return c.*flag; });
  return dedupeCdrInboxByPhone(out);
}

// The order of compareActivityNewestFirst, stable, with each item's key read once: the items themselves are
// large, so they are moved once into their places rather than swapped about by the sort.
QList<InboxItemModel> sortedNewestFirst(QList<InboxItemModel> items) {
  // Each key is paired with the item's index, so sorting moves small pairs and the index later
  // finds the item.
  std::vector<std::pair<ActivityKey, qsizetype>> keys;
  keys.reserve(items.size());
  for (qsizetype i = 0; i < items.size(); ++i) keys.emplace_back(activityKey(items.at(i)), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return listedBefore(a.first, b.first); });
  QList<InboxItemModel> out;
  out.reserve(items.size());
  // Each index occurs once in keys, so no item is read after it has been moved from.
  for (const auto& key : keys) out.append(std::move(items[key.second]));
  return out;
}

}  // namespace

// A number is the user's own if it matches the extension route, one of the DIDs or the dialer's
// line. Empty values are skipped before matching, and without a user only the dialer line counts.
bool isOwnPhoneNumber(const QString& number, const UserModel* user, const QString& dialerLine) {
  if (user) {
    if (!user->extensionRoute.isEmpty() && phoneNumberMatches(number, user->extensionRoute)) return true;
    for (const DidModel& did : user->dids)
      if (!did.number.isEmpty() && phoneNumberMatches(number, did.number)) return true;
  }
  return !dialerLine.isEmpty() && phoneNumberMatches(number, dialerLine);
}

// Unanswered incoming calls count as missed only if someone else placed them. A blank remote
// number, one of the user's own or the very line that was called rules the record out. An empty
// isOwn skips that one test.
bool isMissedIncomingCall(const CdrModel& record, const OwnNumberTest& isOwn) {
  if (!record.isIncoming() || record.isAnswered()) return false;
  const QString remote = record.phoneNumber.value_or(QString()).trimmed();
  if (remote.isEmpty() || (isOwn && isOwn(remote))) return false;
  const QString line = record.didNumber.value_or(QString()).trimmed();
  return line.isEmpty() || !phoneNumberMatches(remote, line);
}

bool compareActivityNewestFirst(const InboxItemModel& a, const InboxItemModel& b) {
  return listedBefore(activityKey(a), activityKey(b));
}

// Keeps the newest item for each normalized number. With calls from one number at 10:00, 12:00 and
// again 12:00, the second replaces the first and the third is dropped because it isn't strictly
// newer.
QList<InboxItemModel> dedupeCdrInboxByPhone(const QList<InboxItemModel>& items) {
  QList<InboxItemModel> withoutKey;
  QList<InboxItemModel> keyed;
  QHash<QString, qsizetype> slotOfKey;
  for (const InboxItemModel& item : items) {
    const QString number = item.phoneNumber().trimmed();
    const QString key = number.isEmpty() ? QString() : normalizedPhoneDigits(number);
    // Items without a usable number can't be compared by it, so each one is kept instead of being
    // merged under an empty key.
    if (key.isEmpty()) {
      withoutKey.append(item);
      continue;
    }
    const auto slot = slotOfKey.constFind(key);
    if (slot == slotOfKey.constEnd()) {
      // Stores the position the item is about to take, so the size must be read before the append.
      slotOfKey.insert(key, keyed.size());
      keyed.append(item);
    } else if (compareActivityNewestFirst(item, keyed[*slot])) {
      // The newer item takes over the slot, so the positions stored in slotOfKey stay valid.
      keyed[*slot] = item;
    }
  }
  return withoutKey + keyed;
}

// Tabs without a list here, such as recordings or an unknown id, give an empty result through the
// default branch.
QList<InboxItemModel> buildHomeTab(int tab, const HomeSources& s, std::optional<qint64> userId,
                                   const OwnNumberTest& isOwn) {
  QList<InboxItemModel> out;
  const auto unreadVoicemail = [](const VoicemailModel& v) { return !v.read; };
  // Messages, chats and faxes have an unread count per user, hence the user id; a voicemail has a
  // single read flag.
  const auto unreadSms = [userId](const SmsModel& m) {
    return ChatParticipant::unreadForUser(m.chatParticipants, userId) > 0;
  };
  const auto unreadChat = [userId](const TeamChatModel& c) {
    return ChatParticipant::unreadForUser(c.chatParticipants, userId) > 0;
  };
  const auto unreadFax = [userId](const FaxConversation& f) { return f.unreadCount(userId) > 0; };
  switch (tab) {
    // Calls have no unread state here, so this tab draws on the other four sources.
    case HomeTab::unread:
      appendIf(out, s.voicemails, InboxItemModel::fromVoicemail, unreadVoicemail);
      appendIf(out, s.sms, InboxItemModel::fromMessage, unreadSms);
      appendIf(out, s.teamChats, InboxItemModel::fromChat, unreadChat);
      appendIf(out, s.faxes, InboxItemModel::fromFax, unreadFax);
      break;
    case HomeTab::all:
      appendAll(out, s.cdrs, InboxItemModel::fromCdr);
      appendAll(out, s.voicemails, InboxItemModel::fromVoicemail);
      appendAll(out, s.sms, InboxItemModel::fromMessage);
      appendAll(out, s.teamChats, InboxItemModel::fromChat);
      appendAll(out, s.faxes, InboxItemModel::fromFax);
      break;
    case HomeTab::missed:
      appendIf(out, s.cdrs, InboxItemModel::fromCdr, [&isOwn](const CdrModel& c) { return isMissedIncomingCall(c, isOwn); });
      break;
    case HomeTab::calls: appendAll(out, s.cdrs, InboxItemModel::fromCdr); break;
    case HomeTab::voicemails: appendAll(out, s.voicemails, InboxItemModel::fromVoicemail); break;
    case HomeTab::chats: appendAll(out, s.teamChats, InboxItemModel::fromChat); break;
    case HomeTab::messages: appendAll(out, s.sms, InboxItemModel::fromMessage); break;
    case HomeTab::starred: out = flaggedCalls(s.cdrs, &CdrModel::isStarred); break;
    case HomeTab::spam: out = flaggedCalls(s.cdrs, &CdrModel::isSpam); break;
    default: return out;
  }
  return sortedNewestFirst(std::move(out));
}

// The order of the appends is the order of the tabs on screen, which is why cdr is tested three
// times instead of once. Unread and all are there without any permission: a user with only
// sms.read gets unread, all and messages.
QList<int> visibleHomeTabs(const std::function<bool(const QString&)>& has) {
  const bool cdr = has(QStringLiteral("cdr.read"));
  QList<int> tabs{HomeTab::unread, HomeTab::all};
  if (cdr) tabs << HomeTab::missed << HomeTab::calls;
  if (has(QStringLiteral("voicemail.read"))) tabs << HomeTab::voicemails;
  if (cdr) tabs << HomeTab::recording;
  if (has(QStringLiteral("teamchat.read"))) tabs << HomeTab::chats;
  if (has(QStringLiteral("sms.read"))) tabs << HomeTab::messages;
  if (cdr) tabs << HomeTab::starred << HomeTab::spam;
  return tabs;
}

QString formatPlaybackDuration(std::chrono::milliseconds duration) {
  // Partial seconds are cut off and negative durations become zero, so 59,999 ms shows as 00:59.
  const qint64 total = std::max<qint64>(0, duration.count() / 1000);
  const qint64 hours = total / 3600, minutes = (total / 60) % 60, seconds = total % 60;
  const QString mmss = QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0'));
  // Hours appear only when needed and without padding. 3,725,900 ms is 3725 seconds, giving 1
  // hour, 62 % 60 = 2 minutes and 5 seconds, shown as 1:02:05.
  return hours > 0 ? QStringLiteral("%1:%2").arg(hours).arg(mmss) : mmss;
}

}  // namespace tolvane

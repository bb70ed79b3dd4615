#pragma once

// The rules that cut the five activity sources into the home tabs: which records each tab holds, the
// newest-first order, the missed-call test and the newest record per number. Pure functions: the
// controller rebuilds every tab from its sources after each change, and the benchmark runs the same code.

#include "models/inbox_item_model.h"
#include "models/user_model.h"

#include <chrono>
#include <functional>

namespace tolvane {

// Tab ids; `recording` is a view of its own and has no list here.
enum HomeTab : int { unread = 0, all, missed, calls, voicemails, recording, chats, messages, starred, spam };
inline constexpr int kHomeTabCount = 10;

struct HomeSources {
  QList<CdrModel> cdrs;
  QList<VoicemailModel> voicemails;
  QList<TeamChatModel> teamChats;
  QList<SmsModel> sms;
  QList<FaxConversation> faxes;
};

// Whether a number is one of the user's own (extension, DIDs, the dialer's caller-id line).
using OwnNumberTest = std::function<bool(const QString&)>;

// `user` may be absent; `dialerLine` is the dialer's selected caller-id number, empty when none.
bool isOwnPhoneNumber(const QString& number, const UserModel* user, const QString& dialerLine);

// An unanswered inbound call from a number that is neither the user's own nor the line it came in on.
bool isMissedIncomingCall(const CdrModel& record, const OwnNumberTest& isOwn);

// True when `a` is listed before `b`: the later date, then the lower kind rank (call, voicemail, SMS,
// team chat, fax). No date counts as the epoch.
bool compareActivityNewestFirst(const InboxItemModel& a, const InboxItemModel& b);

// One item per normalised number (the one that sorts first; the first seen on a tie); items without a
// number are all kept, ahead of the others.
QList<InboxItemModel> dedupeCdrInboxByPhone(const QList<InboxItemModel>& items);

// The sorted list of one tab; `recording` and unknown ids give an empty list.
QList<InboxItemModel> buildHomeTab(int tab, const HomeSources& sources, std::optional<qint64> userId,
                                   const OwnNumberTest& isOwn);

// The tabs a role may see, in display order.
QList<int> visibleHomeTabs(const std::function<bool(const QString&)>& hasPermission);

// mm:ss below an hour, h:mm:ss from one hour up (an hour-long recording must not read as minutes).
QString formatPlaybackDuration(std::chrono::milliseconds duration);

}  // namespace tolvane

#pragma once

// The dialer's short list of the account's latest activity: loaded from five sources, one row per contact
// number for calls, voicemails and SMS, newest first. One load runs at a time and requests made meanwhile
// collapse into one follow-up; bursts of events collapse into one load through a debounce on the
// application clock; after a call the list reloads so that the new call record shows.

#include "core/clock.h"
#include "core/observable.h"
#include "models/inbox_item_model.h"
#include "models/user_model.h"
#include "presentation/screens/dialer/recent_activity_source.h"
#include "services/sip/app_call_state.h"

#include <QObject>
#include <QSet>

#include <functional>
#include <optional>

namespace tolvane {

class RecentActivity : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kDebounceMs = 400;
  static constexpr qint64 kCallRecordDebounceMs = 1200;
  static constexpr qint64 kAfterCallFirstMs = 1200;
  static constexpr qint64 kAfterCallSecondMs = 3000;

  // Hears every fax conversation read anywhere (`markFaxConversationAsRead`) for as long as it lives.
  RecentActivity(const Observable<std::optional<UserModel>>& user, RecentActivitySource& source,
                 QObject* parent = nullptr);
  ~RecentActivity() override;

  const QList<InboxItemModel>& items() const { return items_; }
  Observable<bool> isLoading{false};

  // Whether a fax conversation's thread is open on screen (its unread count then stays 0).
  std::function<bool(qint64)> isFaxThreadOpen;

  QCoro::Task<> load();
  void scheduleLoad(qint64 delayMs = kDebounceMs);
  // The list of another user: dropped, with this device's fax read marks.
  void clear();

  // Socket events; those of other accounts than the signed-in one are ignored.
  void onReconnect(qint64 accountId);
  void onCallRecord(qint64 accountId, const std::optional<CdrModel>& record);
  void onVoicemail(qint64 accountId, const std::optional<VoicemailModel>& voicemail);
  void onSms(qint64 accountId, const std::optional<TeamChatMessage>& message);
  void onTeamChat(qint64 accountId, const std::optional<TeamChatMessage>& message);

  // A message moves its conversation to the top; without `isCurrentOpenChat` the open conversation is
  // asked. A conversation that is not listed is loaded instead.
  void applyIncomingSmsPreview(const std::optional<TeamChatMessage>& message,
                               std::optional<bool> isCurrentOpenChat = std::nullopt);
  void applyOutgoingSmsPreview(const TeamChatMessage& message) { applyIncomingSmsPreview(message, true); }
  void applyIncomingTeamChatPreview(const std::optional<TeamChatMessage>& message,
                                    std::optional<bool> isCurrentOpenChat = std::nullopt);

  // Read here before the server knows: the conversation shows no unread messages.
  void markSmsConversationAsRead(qint64 chatId, std::optional<qint64> userId = std::nullopt);
  void markTeamChatAsRead(qint64 chatId, std::optional<qint64> userId = std::nullopt);
  // Held at 0 unread until the server reports new unread faxes while the thread is closed.
  void markFaxConversationAsRead(qint64 conversationId);

  // The call state moved on; a call that ended reloads the list.
  void onCallStatus(CallStatus status);
  // Reloads after a call: once soon, and once more later unless the call's record is listed by then. A newer
  // call's refresh supersedes an older one.
  void refreshAfterCallEvent();

 Q_SIGNALS:
  void itemsChanged();

 private:
  bool isActiveAccount(qint64 accountId) const;
  std::optional<qint64> activeUserId() const;
  // The rows of other kinds than `kind`, plus `rows`.
  void replaceKind(InboxItemType kind, const QList<InboxItemModel>& rows);
  void setItems(const QList<InboxItemModel>& rows);
  QList<InboxItemModel> mergeFetched(const UserModel& user, const RecentActivityFetch& fetched);
  bool holdsCallRecord(qint64 id) const;
  QCoro::Task<> loadAfterCall(std::optional<qint64> expected, bool first, quint64 generation);

  const Observable<std::optional<UserModel>>& user_;
  RecentActivitySource& source_;
  QList<InboxItemModel> items_;
  bool reloadPending_ = false;
  ClockTimer debounce_;
  // A member, not a suspended wait: nothing is left behind when the list goes before the time is up.
  ClockTimer afterCall_;
  std::optional<CallStatus> lastCallStatus_;
  quint64 refreshGeneration_ = 0;
  std::optional<qint64> pendingCdrId_;
  QSet<qint64> readFaxIds_;
};

}  // namespace tolvane

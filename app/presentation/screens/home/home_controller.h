#pragma once

// The home tab's controller: the active account's call records, voicemails, team chats, SMS and fax
// conversations, kept current by the realtime socket, cut into the home tabs, with the unread totals that
// the shell shows as badges and on the taskbar. Voicemail playback and the actions of a row are its parts.
// One instance for the active account; the shell clears and reloads it on an account switch.

#include "core/observable.h"
#include "models/inbox_item_model.h"
#include "platform/media/audio_player.h"
#include "presentation/screens/home/home_live_updates.h"
#include "presentation/screens/home/home_row_actions.h"
#include "presentation/screens/home/home_tabs.h"
#include "presentation/screens/home/home_voicemail_player.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>

#include <array>
#include <chrono>
#include <memory>
#include <optional>

namespace tolvane {

class AuthService;
class SocketManager;

class HomeController : public QObject, private HomeLists {
  Q_OBJECT
 public:
  // `listenNow` registers the live listeners at once instead of after the next frame (tests without a
  // window). Starts the first full load without waiting for it.
  HomeController(AuthService& auth, SocketManager& sockets, std::unique_ptr<media::AudioPlayer> player,
                 bool listenNow = false);
  // The registered services, and a GStreamer player trusting the configured authorities.
  HomeController();
  ~HomeController() override;

  // --- Tabs and loading ---
  Observable<int> currentTab{0};
  Observable<bool> isLoading{false};
  bool hasLoadedOnce = false;
  Observable<QString> searchQuery;
  Observable<bool> isSearching{false};
  // Raised after every rebuild of the tab lists.
  Observable<int> tabsRevision{0};
  Observable<int> teamChatUnreadTotal{0};
  Observable<int> smsUnreadTotal{0};
  QStringList tabTitles;

  const HomeSources& sources() const { return sources_; }
  const QSet<qint64>& readFaxChatIds() const { return live_.readFaxChatIds(); }
  // The built list of a tab (empty for the recordings tab).
  const QList<InboxItemModel>& tabItems(int tab) const;
  QList<InboxItemModel> getTabData(int tab) const;
  QList<int> visibleTabs() const;
  bool showFullPageLoading() const { return isLoading() && !hasLoadedOnce; }
  std::optional<qint64> currentUserId() const override;

  QCoro::Task<> fetchAllData();
  QCoro::Task<> refreshUnreadBadges();
  QCoro::Task<> refreshVoicemails();
  void clearCachedDataForAccountSwitch();
  void changeTab(int tab);
  void openSearch();
  void onSearchChanged(const QString& text);
  void clearSearch();

  // --- Live updates and read marks (HomeLiveUpdates) ---
  void markSmsConversationAsRead(qint64 conversationId, std::optional<qint64> userId = std::nullopt) {
    live_.markSmsConversationAsRead(conversationId, userId);
  }
  void markTeamChatAsRead(qint64 chatId, std::optional<qint64> userId = std::nullopt) {
    live_.markTeamChatAsRead(chatId, userId);
  }
  void markFaxAsRead(qint64 conversationId) { live_.markFaxAsRead(conversationId); }
  void applyOutgoingTeamChatPreview(const TeamChatMessage& message) { live_.applyOutgoingTeamChatPreview(message); }
  void applyOutgoingSmsPreview(const TeamChatMessage& message) { live_.applyOutgoingSmsPreview(message); }
  void applyVoicemailRead(qint64 voicemailId) { live_.applyVoicemailReadLocally(voicemailId, QString()); }
  QCoro::Task<> markVoicemailReadById(qint64 voicemailId) { return live_.markVoicemailReadById(voicemailId); }
  // Read marks sent to the server whose reply has not come back yet.
  int readMarksInFlight() const { return live_.readMarksInFlight(); }
  void applyVoicemailMedia(qint64 voicemailId, const VoicemailMedia& media) {
    live_.applyVoicemailMedia(voicemailId, media);
  }
  // The socket and push paths; public for the shell's foreground push.
  QCoro::Task<> handleIncomingTeamChat(qint64 accountUserId, std::optional<TeamChatMessage> message) {
    return live_.handleIncomingTeamChat(accountUserId, std::move(message));
  }
  QCoro::Task<> handleIncomingSms(qint64 accountUserId, std::optional<TeamChatMessage> message) {
    return live_.handleIncomingSms(accountUserId, std::move(message));
  }
  void handleIncomingCdr(const std::optional<CdrModel>& record) { live_.handleIncomingCdr(record); }
  void handleIncomingVoicemail(const std::optional<VoicemailModel>& voicemail) {
    live_.handleIncomingVoicemail(voicemail);
  }
  QCoro::Task<> handleIncomingFax(qint64 accountUserId, std::optional<FaxSocketEvent> event) {
    return live_.handleIncomingFax(accountUserId, std::move(event));
  }

  // The name a row shows: the directory's for its number, else its own.
  QString displayNameOf(const InboxItemModel& item) const;
  // For the row actions: read marks of a voicemail (or every voicemail of a number) and flags of call
  // records as the server answered them, shown at once.
  void applyVoicemailReadLocally(std::optional<qint64> id, const QString& phoneNumber) {
    live_.applyVoicemailReadLocally(id, phoneNumber);
  }
  void applyPatchedCdrs(const QList<CdrModel>& records) { live_.applyPatchedCdrs(records); }

  HomeVoicemailPlayer& player() { return player_; }
  const HomeVoicemailPlayer& player() const { return player_; }
  HomeRowActions& rowActions() { return rowActions_; }
  const HomeRowActions& rowActions() const { return rowActions_; }

 Q_SIGNALS:
  // The screen empties its search field and gives up the focus / takes the focus.
  void searchCleared();
  void searchFocusRequested();

 private:
  // HomeLists, for the live updates.
  HomeSources& mutableSources() override { return sources_; }
  void rebuildTabs() override { filterData(); }
  QCoro::Task<> reload(List list) override;
  QCoro::Task<> reloadAll() override;

  QCoro::Task<> fetchCdrs();
  QCoro::Task<> fetchVoicemails();
  QCoro::Task<> fetchChats();
  QCoro::Task<> fetchMessages();
  QCoro::Task<> fetchFaxes();
  void filterData();
  bool isOwnPhoneNumber(const QString& number) const;
  void watchOffice();

  AuthService& auth_;
  SocketManager& sockets_;
  HomeVoicemailPlayer player_;
  HomeRowActions rowActions_{*this};
  HomeSources sources_;
  std::array<QList<InboxItemModel>, kHomeTabCount> tabs_;
  std::optional<qint64> lastOfficeId_;
  std::optional<qint64> watchedAccountId_;
  bool disposed_ = false;
  // An account switch bumps the epoch: a reply asked for before it belongs to the old account and is dropped.
  quint64 accountEpoch_ = 0;
  // Only the newest full load ends the loading state; an older one ending first would hide the placeholder.
  quint64 loadSerial_ = 0;
  // Last, so that it goes first: no event reaches the lists once they start to go.
  HomeLiveUpdates live_{sockets_, *this};
};

}  // namespace tolvane

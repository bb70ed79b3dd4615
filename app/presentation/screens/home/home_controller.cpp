/*
 * Loads the account's lists from the server into sources_ and derives from them what the home
 * screen shows. The fetch methods fill one list apiece and leave the tabs alone; filterData then
 * rebuilds the tab lists and unread totals in one go, so a change to sources_ becomes visible only
 * after it has run. The live updates work on the same sources_ and trigger the same rebuild
 * through the HomeLists overrides. Since replies arrive later, the coroutines check after waiting
 * that the controller still exists, and the fetches also that the account has not been switched.
 */
#include "presentation/screens/home/home_controller.h"

#include "core/clock.h"
#include "core/config/app_config.h"
#include "core/locales/translate.h"
#include "presentation/extensions/failure_reports.h"
#include "presentation/navigation/navigator.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "models/role_permissions.h"
#include "platform/media/gst_audio_player.h"
#include "presentation/bindings/shell_neighbours.h"
#include "presentation/screens/home/home_ports.h"
#include "services/authentication_service.h"
#include "services/contacts/contacts_service.h"
#include "services/messaging/inbox_service.h"
#include "services/messaging/sms_conversation_sync.h"
#include "services/desktop/desktop_app_badge_service.h"
#include "services/socket_manager.h"

#include <QPointer>

namespace tolvane {

namespace {

// Translated in this order into tabTitles, so "missed" becomes title 2. The array has a fixed
// size: a key left out would become a null pointer at the end, not a compile error.
const char* const kTitleKeys[kHomeTabCount] = {"unread",     "all",       "missed", "calls",   "voicemails",
                                               "recording",  "chats",     "messages", "starred", "spam"};

}  // namespace

HomeController::HomeController(AuthService& auth, SocketManager& sockets, std::unique_ptr<media::AudioPlayer> player,
                               bool listenNow)
    : auth_(auth), sockets_(sockets), player_(std::move(player), *this) {
  for (const char* key : kTitleKeys) tabTitles << translate(QString::fromLatin1(key));
  if (!sockets_.socket()) sockets_.syncWithAccountSessions();
  watchOffice();
  fetchAllData();
  if (listenNow || !Navigator::main()) {
    live_.listen();
  } else {
    QPointer<HomeController> self(this);
    Navigator::main()->afterNextFrame([self] {
      // The callback can come after the controller has gone, or while it is being destroyed, hence
      // both tests.
      if (self && !self->disposed_) self->live_.listen();
    });
  }
}

HomeController::HomeController()
    : HomeController(AuthService::instance(), Registry::instance().service<SocketManager>(),
                     std::make_unique<media::GstAudioPlayer>(AppConfig::current().extraCaCertificates)) {}

HomeController::~HomeController() {
  // A QPointer to this object is cleared only in the QObject base destructor, which runs after the
  // members have gone; the flag covers the time until then for callbacks that test it.
  disposed_ = true;
  live_.stopListening();
}

std::optional<qint64> HomeController::currentUserId() const {
  const auto& user = auth_.user();
  return user ? std::optional<qint64>(user->id) : std::nullopt;
}

void HomeController::watchOffice() {
  const auto& user = auth_.user();
  lastOfficeId_ = user ? user->activeOfficeId : std::nullopt;
  watchedAccountId_ = currentUserId();
  watch(&auth_.user, this, [this] {
    const auto& u = auth_.user();
    const auto office = u ? u->activeOfficeId : std::nullopt;
    const auto account = currentUserId();
    // The user object can change for other reasons, so only a new office or account counts. Moving
    // from office 3 to 5 under one account stops playback and fetches the voicemails again; a
    // change that leaves both ids alone ends here.
    if (office == lastOfficeId_ && account == watchedAccountId_) return;
    lastOfficeId_ = office;
    // Another account's office: the account's reload fetches its voicemails along with everything else.
    if (account != watchedAccountId_) {
      watchedAccountId_ = account;
      return;
    }
    player_.stopAudio();
    refreshVoicemails();
  });
}

// --- Loading ---

QCoro::Task<> HomeController::fetchAllData() {
  QPointer<HomeController> self(this);
  // Overlapping loads are told apart by number: if load 2 starts while load 1 waits, load 1 finds
  // loadSerial_ at 2 and leaves the tabs and isLoading to the newer one.
  const quint64 serial = ++loadSerial_;
  if (!hasLoadedOnce) isLoading.set(true);
  std::exception_ptr failure;
  // QCoro tasks start running when called, so all seven are under way before the first is awaited
  // and the load does not wait for one request after another.
  auto cdrs = fetchCdrs();
  auto voicemails = fetchVoicemails();
  auto chats = fetchChats();
  auto messages = fetchMessages();
  auto faxes = fetchFaxes();
  auto directory = HomeNeighbours::current().ensureDirectoryLoaded();
  auto reminders = HomeNeighbours::current().startCalendarReminders();
  co_await std::move(cdrs);
  co_await std::move(voicemails);
  co_await std::move(chats);
  co_await std::move(messages);
  co_await std::move(faxes);
  // The five fetches above log standard exceptions themselves, but these two can pass theirs on.
  // Both are awaited even if the first fails, and the first exception is kept until the loading
  // state is settled.
  for (auto* side : {&directory, &reminders}) {
    try {
      co_await std::move(*side);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (!self) co_return;
  if (serial != loadSerial_) {
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
  // hasLoadedOnce keeps its value here, so after a failed first load the next attempt shows the
  // full-page placeholder again.
  if (failure) {
    isLoading.set(false);
    std::rethrow_exception(failure);
  }
  filterData();
  hasLoadedOnce = true;
  isLoading.set(false);
}

QCoro::Task<> HomeController::refreshUnreadBadges() {
  QPointer<HomeController> self(this);
  auto chats = fetchChats();
  auto messages = fetchMessages();
  auto faxes = fetchFaxes();
  co_await std::move(chats);
  co_await std::move(messages);
  co_await std::move(faxes);
  if (self) filterData();
}

QCoro::Task<> HomeController::refreshVoicemails() {
  QPointer<HomeController> self(this);
  co_await fetchVoicemails();
  if (self) filterData();
}

// Only refills the list in sources_; the tabs and totals stay as they were until filterData runs.
QCoro::Task<> HomeController::reload(List list) {
  switch (list) {
    case List::TeamChats: co_await fetchChats(); break;
    case List::Sms: co_await fetchMessages(); break;
    case List::Faxes: co_await fetchFaxes(); break;
  }
}

QCoro::Task<> HomeController::reloadAll() {
  QPointer<HomeController> self(this);
  auto cdrs = fetchCdrs();
  auto voicemails = fetchVoicemails();
  auto conversations = refreshUnreadBadges();
  co_await std::move(cdrs);
  co_await std::move(voicemails);
  co_await std::move(conversations);
  // refreshUnreadBadges has already rebuilt once, possibly before the call records or voicemails
  // arrived; this second rebuild takes them in.
  if (self) filterData();
}

QCoro::Task<> HomeController::fetchCdrs() {
  QPointer<HomeController> self(this);
  // Remembered before the request and compared after it: a reply asked for at epoch 3 is dropped
  // if a switch has made it 4 meanwhile. An unsuccessful reply or one without data leaves the
  // previous records in place.
  const quint64 epoch = accountEpoch_;
  try {
    const auto reply = co_await InboxService::instance().getCdrs(50);
    if (self && epoch == accountEpoch_ && reply.success && reply.data) sources_.cdrs = *reply.data;
  } catch (const std::exception& e) {
    logFailure("[Home] Failed to fetch CDRs", e);
  }
}

QCoro::Task<> HomeController::fetchVoicemails() {
  QPointer<HomeController> self(this);
  const quint64 epoch = accountEpoch_;
  try {
    const auto reply = co_await InboxService::instance().getVoicemails(50);
    if (self && epoch == accountEpoch_ && reply.success && reply.data) sources_.voicemails = *reply.data;
  } catch (const std::exception& e) {
    logFailure("[Home] Failed to fetch voicemails", e);
  }
}

QCoro::Task<> HomeController::fetchChats() {
  QPointer<HomeController> self(this);
  const quint64 epoch = accountEpoch_;
  try {
    const auto reply = co_await InboxService::instance().getTeamChats(std::nullopt, 50);
    if (!self || epoch != accountEpoch_ || !reply.success || !reply.data) co_return;
    const auto uid = currentUserId();
    // The current list is handed over at this point, after the wait, so the merge sees local read
    // state changed while the request was out. Without a user there is nobody to merge for and the
    // reply is taken as it is.
    sources_.teamChats =
        uid ? SmsConversationSync::mergeTeamChatsWithLocalReadState(uid, *reply.data, &sources_.teamChats) : *reply.data;
  } catch (const std::exception& e) {
    logFailure("[Home] Failed to fetch chats", e);
  }
}

QCoro::Task<> HomeController::fetchMessages() {
  QPointer<HomeController> self(this);
  const quint64 epoch = accountEpoch_;
  try {
    const auto reply = co_await InboxService::instance().getSms(std::nullopt, 50);
    if (!self || epoch != accountEpoch_ || !reply.success || !reply.data) co_return;
    const auto uid = currentUserId();
    sources_.sms = uid ? SmsConversationSync::mergeSmsWithLocalReadState(uid, *reply.data, &sources_.sms) : *reply.data;
  } catch (const std::exception& e) {
    logFailure("[Home] Failed to fetch messages", e);
  }
}

QCoro::Task<> HomeController::fetchFaxes() {
  QPointer<HomeController> self(this);
  const quint64 epoch = accountEpoch_;
  try {
    const auto reply = co_await HomeNeighbours::current().faxConversations(50, 1);
    if (!self || epoch != accountEpoch_) co_return;
    sources_.faxes = live_.mergeFetchedFaxes(reply.data.value_or(QList<FaxConversation>{}), sources_.faxes);
  } catch (const std::exception& e) {
    logFailure("[Home] Failed to fetch faxes", e);
  }
}

// Raising the epoch makes fetches still in flight drop their replies instead of refilling the
// emptied lists. Resetting hasLoadedOnce lets the next fetchAllData show the full-page
// placeholder.
void HomeController::clearCachedDataForAccountSwitch() {
  ++accountEpoch_;
  sources_ = HomeSources{};
  live_.forgetReadMarks();
  for (auto& tab : tabs_) tab.clear();
  teamChatUnreadTotal.set(0);
  smsUnreadTotal.set(0);
  hasLoadedOnce = false;
  tabsRevision.set(tabsRevision() + 1);
}

// --- Tabs ---

bool HomeController::isOwnPhoneNumber(const QString& number) const {
  const auto& user = auth_.user();
  HomeDialer& dialer = HomeDialer::current();
  // The namespace is needed because this member hides the free function of the same name. Without
  // a dialer the selected line is passed as an empty string.
  return tolvane::isOwnPhoneNumber(number, user ? &*user : nullptr,
                                   dialer.exists() ? dialer.selectedLineNumber().trimmed() : QString());
}

QList<InboxItemModel> HomeController::getTabData(int tab) const {
  return buildHomeTab(tab, sources_, currentUserId(), [this](const QString& n) { return isOwnPhoneNumber(n); });
}

const QList<InboxItemModel>& HomeController::tabItems(int tab) const {
  // The result is a reference, so an index out of range needs an empty list that outlives the
  // call.
  static const QList<InboxItemModel> none;
  return tab >= 0 && tab < kHomeTabCount ? tabs_[tab] : none;
}

// Rebuilds everything derived from sources_. The totals are sums over conversations, not counts of
// them: two chats with 2 and 3 unread messages give 5. tabsRevision is raised last, so its
// watchers find lists and totals already up to date.
void HomeController::filterData() {
  for (int tab = 0; tab < kHomeTabCount; ++tab) tabs_[tab] = tab == HomeTab::recording ? QList<InboxItemModel>{} : getTabData(tab);
  const auto uid = currentUserId();
  qint64 chats = 0, sms = 0;
  for (const TeamChatModel& c : sources_.teamChats) chats += c.currentUserUnreadCount(uid);
  for (const SmsModel& m : sources_.sms) sms += m.userUnreadCount(uid);
  teamChatUnreadTotal.set(int(chats));
  smsUnreadTotal.set(int(sms));
  ShellNeighbours::current().chatsUnread.set(int(chats));
  ShellNeighbours::current().smsUnread.set(int(sms));
  if (DesktopAppBadgeService* badge = DesktopAppBadgeService::current()) badge->syncUnread(int(chats), int(sms));
  tabsRevision.set(tabsRevision() + 1);
}

QList<int> HomeController::visibleTabs() const { return visibleHomeTabs(userHasPermission); }

void HomeController::changeTab(int tab) {
  // Choosing the tab already shown changes nothing and keeps a search in progress; a real change
  // drops the search.
  if (tab == currentTab()) return;
  currentTab.set(tab);
  clearSearch();
  logDebug(QStringLiteral("[Home] Tab changed to index: %1").arg(tab));
}

void HomeController::openSearch() {
  isSearching.set(true);
  QPointer<HomeController> self(this);
  // The focus request follows 300 ms later and is skipped if clearSearch has ended the search in
  // the meantime.
  singleShot(300, this, [self] {
    if (self && !self->disposed_ && self->isSearching()) Q_EMIT self->searchFocusRequested();
  });
}

void HomeController::onSearchChanged(const QString& text) { searchQuery.set(text); }

void HomeController::clearSearch() {
  searchQuery.set(QString());
  isSearching.set(false);
  Q_EMIT searchCleared();
}

QString HomeController::displayNameOf(const InboxItemModel& item) const {
  return item.displayName(directoryNaming(currentUserId()));
}

}  // namespace tolvane

/*
 * Keeps the active account's fax list and runs the actions around it. Pages arrive through
 * fetchPage, which loadMore, refresh and restart start in different ways; socket events go through
 * onSocket and merge into the same items list, which is copied, changed and set again as a whole.
 * Events that come during a load wait in deferred_, and listGeneration_ tells a reply for a
 * restarted list from a current one. The chosen line is stored per user and found again by
 * pickLine. Coroutines can outlive the controller, so they check a QPointer after a wait before
 * they use members.
 */
#include "presentation/screens/fax/fax_controller.h"

#include "cache/cache_datasource.h"
#include "core/exception/data_exception.h"
#include "core/locales/translate.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/navigation/navigator.h"
#include "presentation/navigation/routes.h"
#include "core/utils/app_logger.h"
#include "core/utils/toast_presenter.h"
#include "models/role_permissions.h"
#include "presentation/screens/fax/fax_alerts.h"
#include "presentation/bindings/shell_neighbours.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/fax/fax_lines.h"
#include "services/fax/fax_service.h"
#include "services/messaging/chat_notification_service.h"
#include "services/messaging/chat_notification_tags.h"
#include "services/messaging/chat_read_api.h"
#include "services/notifications/awesome_notifications_controller.h"
#include "services/notifications/notification_ports.h"
#include "services/socket_manager.h"

#include <QPointer>

namespace tolvane {
namespace {

std::optional<UserModel> activeUser() { return AccountSessionService::instance().activeUser(); }

// Takes the id as an integer or as text; any other JSON value is parsed from its dumped form. The
// string " 42 " gives 42, while null or 42.5 gives no id, and pickLine then falls back to the
// first line.
std::optional<qint64> storedLineId(const Json& value) {
  if (value.is_number_integer()) return value.get<qint64>();
  const QString text = value.is_string() ? QString::fromStdString(value.get<std::string>())
                                         : QString::fromStdString(value.dump());
  bool ok = false;
  const qint64 id = text.trimmed().toLongLong(&ok);
  return ok ? std::optional<qint64>(id) : std::nullopt;
}

}  // namespace

// The lambdas look up their services when called, not when the struct is built. Without a main
// navigator the arguments are an empty QVariant, which fails openThread's type check and so never
// counts as the wanted thread.
FaxControllerPorts FaxControllerPorts::program() {
  return {
      .refreshProfile = []() -> QCoro::Task<> { co_await AuthService::instance().getMyProfile(); },
      .takePendingOpen = [] { return AwesomeNotificationsController::instance().takePendingFaxOpen(); },
      .currentRoute = [] { return tolvane::currentRoute(); },
      .currentArguments = [] { return Navigator::main() ? Navigator::main()->currentArguments() : QVariant(); },
      .pushThread = [](const QVariant& args) { goTo(Routes::faxThread, args); },
      .replaceWithThread = [](const QVariant& args) { offTo(Routes::faxThread, args); },
      .afterSend = [] { ShellNeighbours::current().scheduleDialerRecentActivity(); },
  };
}

// One key per user, such as fax_did_7 for user 7, so accounts on the same machine keep separate
// lines.
QString FaxController::storeKey(qint64 userId) { return QStringLiteral("fax_did_") + QString::number(userId); }

// The feeds and the socket manager register their listeners under this pointer, by which the
// destructor removes them. The first line is picked from the lines already known, before the
// changed handler is connected; refreshLines then picks again once the profile is reloaded.
FaxController::FaxController(FaxControllerPorts ports, QObject* parent) : QObject(parent), ports_(std::move(ports)) {
  NotificationFeeds& feeds = NotificationFeeds::instance();
  feeds.faxArrived.add(this, [this](qint64) { [[maybe_unused]] auto t = refresh(); });
  feeds.faxRead.add(this, [this](qint64 chatId) {
    const auto userId = AccountSessionService::instance().activeUserIdValue();
    replaceItem(chatId, [userId](const FaxConversation& c) {
      return c.withUserUnread([](qint64) { return 0; }, userId);
    });
  });
  SocketManager::instance().addFaxListener(
      this, [this](qint64 account, const std::optional<FaxSocketEvent>& event) { onSocket(account, event); });
  restoring_ = true;
  selectedLine.set(pickLine());
  restoring_ = false;
  // The user's own choices are remembered; the controller's restoring and re-picking are not.
  connect(&selectedLine, &ObservableBase::changed, this, [this] {
    const auto& line = selectedLine.value();
    const auto user = AccountSessionService::instance().activeUserIdValue();
    // When no line is selected the stored id is left alone, so the earlier choice still holds when
    // its line is available again.
    if (restoring_ || !line || !user) return;
    CacheDatasource::instance().write(storeKey(*user), Json(line->id));
  });
  connect(&AccountSessionService::instance().activeUserId, &ObservableBase::changed, this,
          [this] { [[maybe_unused]] auto reload = reloadForAccount(); });
  [[maybe_unused]] auto lines = refreshLines();
}

// A QPointer is cleared only once QObject's own destructor runs, so closed_ covers the time before
// that for refreshLines.
FaxController::~FaxController() {
  closed_ = true;
  NotificationFeeds::instance().faxArrived.remove(this);
  NotificationFeeds::instance().faxRead.remove(this);
  SocketManager::instance().removeFaxListener(this);
}

QList<DidModel> FaxController::allDids() const { return faxLinesOf(activeUser()); }

std::optional<DidModel> FaxController::pickLine() const {
  const QList<DidModel> lines = allDids();
  if (lines.isEmpty()) return std::nullopt;
  if (const auto user = AccountSessionService::instance().activeUserIdValue()) {
    if (const auto stored = CacheDatasource::instance().read(storeKey(*user))) {
      if (const auto id = storedLineId(*stored))
        for (const DidModel& line : lines)
          if (line.id == *id) return line;
    }
  }
  return lines.first();
}

// Every change of line that isn't the user's own goes through here after construction; a plain
// set() would store the fallback line over the user's choice.
void FaxController::setLineQuietly(std::optional<DidModel> line) {
  restoring_ = true;
  selectedLine.set(std::move(line));
  restoring_ = false;
}

bool FaxController::selectedLineBlocked() const {
  return selectedLine.value() && selectedLine.value()->isFaxOutboundDisabled();
}

bool FaxController::showComposer() const {
  return userHasPermission(QStringLiteral("fax.send")) && selectedLine.value() && !selectedLineBlocked();
}

// A failed reload is only logged: the line is then picked from the lines the account already has.
// The selection is set only when the pick differs, so an unchanged line causes no extra work for
// its listeners.
QCoro::Task<> FaxController::refreshLines() {
  QPointer<FaxController> self(this);
  try {
    if (ports_.refreshProfile) co_await ports_.refreshProfile();
  } catch (const std::exception& e) {
    logError(QStringLiteral("[Fax] profile refresh failed"), {.error = QString::fromUtf8(e.what()), .showStack = false});
  }
  if (!self || self->closed_) co_return;
  const auto line = self->pickLine();
  if (line != self->selectedLine.value()) self->setLineQuietly(line);
}

// The line is picked before the reload, from what is known of the new account, so the former
// account's line doesn't stay selected while the request runs.
QCoro::Task<> FaxController::reloadForAccount() {
  setLineQuietly(pickLine());
  restart();
  co_await refreshLines();
}

// The generation must go up before fetchPage reads it: pages still on their way then carry the old
// number and are dropped, and the new first page is kept. Clearing items makes that page set the
// list instead of being appended.
void FaxController::restart() {
  ++listGeneration_;
  nextPage_.reset();
  error.set(std::nullopt);
  items.set(std::nullopt);
  [[maybe_unused]] auto first = fetchPage(1, false);
}

// The loadingPage check keeps repeated calls, as from scrolling, from requesting the same page
// twice and appending it twice.
QCoro::Task<> FaxController::loadMore() {
  if (!nextPage_ || loadingPage.value()) co_return;
  co_await fetchPage(*nextPage_, false);
}

// With nothing to show, the list starts over, and a failure then appears in error. Otherwise page
// 1 is fetched behind the shown list and replaces it, later pages included, which loadMore has to
// fetch again.
QCoro::Task<> FaxController::refresh() {
  if (!items.value() || items.value()->isEmpty()) {
    restart();
    co_return;
  }
  co_await fetchPage(1, true);
}

// With replace the page becomes the list; without it the page is appended, or becomes the list
// when there is none. Without a user in an organisation no request is made and the result is an
// empty list, not a missing one. The next page follows from the reply: page 2 of 3 gives 3, page 3
// of 3 gives none.
QCoro::Task<> FaxController::fetchPage(int page, bool replace) {
  QPointer<FaxController> self(this);
  const quint64 generation = listGeneration_;
  const auto user = activeUser();
  QList<FaxConversation> fetched;
  std::optional<int> next;
  std::optional<DataException> failure;
  if (user && user->organizationId >= 1) {
    ++fetchesInFlight_;
    loadingPage.set(true);
    try {
      const auto reply = co_await FaxService::instance().getConversations(50, page);
      fetched = reply.data.value_or(QList<FaxConversation>());
      if (reply.meta && reply.meta->currentPage < reply.meta->lastPage) next = reply.meta->currentPage + 1;
    } catch (const DataException& e) {
      failure = e;
    }
    if (!self) co_return;
    // The count goes down before the generation check, since a dropped reply has ended too;
    // otherwise loadingPage would stay on and socket events would go on waiting.
    --fetchesInFlight_;
    loadingPage.set(fetchesInFlight_ > 0);
  }
  if (generation != listGeneration_) co_return;  // restarted (another account) meanwhile
  if (failure) {
    logError(QStringLiteral("[Fax] list failed"), {.error = failure->message(), .showStack = false});
    // A failed background refresh keeps the shown list and stays out of error; only first and
    // further pages report there.
    if (!replace) error.set(failure->message());
  } else if (replace || !items.value()) {
    items.set(fetched);
    nextPage_ = next;
    error.set(std::nullopt);
  } else {
    items.set(*items.value() + fetched);
    nextPage_ = next;
    error.set(std::nullopt);
  }
  // Events that came while the page was on its way are applied over it rather than lost.
  if (fetchesInFlight_ == 0 && !deferred_.isEmpty()) {
    // The queue is emptied before the replay because an event may start a refresh, after which the
    // remaining events are deferred again into the new queue. Without an active account the -1
    // matches nobody and onSocket drops them.
    const auto events = std::exchange(deferred_, {});
    const auto account = AccountSessionService::instance().activeUserIdValue();
    for (const auto& event : events) onSocket(account.value_or(-1), event);
  }
}

// An event without content means only that something changed, so the list is fetched again. While
// no list is loaded a single event has nothing to merge into and is dropped.
void FaxController::onSocket(qint64 accountUserId, const std::optional<FaxSocketEvent>& event) {
  if (AccountSessionService::instance().activeUserIdValue() != accountUserId) return;
  if (fetchesInFlight_ > 0) {
    deferred_.append(event);
    return;
  }
  if (!event) {
    [[maybe_unused]] auto t = refresh();
    return;
  }
  if (!items.value()) return;
  merge(*event);
}

// An unknown chat needs data the event lacks, hence the refresh. An incoming fax moves its
// conversation to the top and adds one unread, or sets the count to 0 and schedules the read mark
// when the conversation is on screen.
void FaxController::merge(const FaxSocketEvent& event) {
  QList<FaxConversation> list = *items.value();
  const auto at = std::find_if(list.begin(), list.end(), [&](const FaxConversation& c) { return c.id == event.chatId; });
  if (at == list.end()) {
    [[maybe_unused]] auto t = refresh();
    return;
  }
  const FaxMessage& message = event.message;
  const qsizetype index = at - list.begin();
  const FaxConversation current = list[index];
  if (event.isIncoming) {
    const bool visible = ChatNotificationService::instance().isConversationVisible(
        ChatNotificationTags::tagFor(QStringLiteral("fax"), event.chatId));
    if (visible) ChatReadApi::schedule(QStringLiteral("fax"), event.chatId);
    const DateTime at = message.createdAt.value_or(DateTime::fromQDateTime(Clock::current().now()));
    FaxConversation changed = current.copyWith({.lastMessage = message, .lastMessageAt = at});
    changed = changed.withUserUnread([visible](qint64 n) { return visible ? 0 : n + 1; },
                                     AccountSessionService::instance().activeUserIdValue());
    list.removeAt(index);
    list.prepend(changed);
  } else {
    // An outgoing event with the id of the last message is an update of it, so the conversation
    // keeps its place. Another message counts only when newer, so a late update of an older fax
    // can't replace the last message.
    const bool sameLast = current.lastMessage && current.lastMessage->id == message.id;
    if (!sameLast && !isNewerFax(message, current.lastMessage)) return;
    const FaxConversation changed = current.copyWith(
        {.lastMessage = message, .lastMessageAt = message.createdAt ? message.createdAt : current.lastMessageAt});
    if (sameLast) {
      list[index] = changed;
    } else {
      list.removeAt(index);
      list.prepend(changed);
    }
  }
  items.set(list);
}

void FaxController::replaceItem(qint64 chatId, const std::function<FaxConversation(const FaxConversation&)>& change) {
  if (!items.value()) return;
  QList<FaxConversation> list = *items.value();
  for (FaxConversation& c : list)
    if (c.id == chatId) {
      c = change(c);
      items.set(list);
      return;
    }
}

// The conversation is taken by value because the coroutine waits for the dialog and the server
// after the caller has moved on. The row goes only after the server has deleted it.
QCoro::Task<> FaxController::confirmDeleteConversation(FaxConversation conversation) {
  if (!userHasPermission(QStringLiteral("fax.delete"))) co_return;
  const qint64 chatId = conversation.id;
  QPointer<FaxController> self(this);
  const bool yes = co_await confirmFaxDelete(textOf("deleteFaxConversationBody"), textOf("deleteFaxConversationTitle"));
  if (!self || !yes) co_return;
  try {
    co_await FaxService::instance().deleteConversation(chatId);
    if (self) removeConversation(chatId);
  } catch (const std::exception& e) {
    if (self) toastFaxError(e, textOf("couldNotDeleteFax"));
  }
}

void FaxController::removeConversation(qint64 chatId) {
  if (!items.value()) return;
  QList<FaxConversation> list = *items.value();
  list.removeIf([chatId](const FaxConversation& c) { return c.id == chatId; });
  items.set(list);
}

void FaxController::onPageVisible() {
  consumePendingOpen();
  if (items.value()) [[maybe_unused]] auto t = refresh();
}

// The port gives a pending id just once, so coming back to the page doesn't open the same thread
// again.
void FaxController::consumePendingOpen() {
  const auto chatId = ports_.takePendingOpen ? ports_.takePendingOpen() : std::nullopt;
  if (chatId && *chatId > 0) openThread(FaxThreadArgs{.chatId = *chatId});
}

// A thread already shown for this chat stays as it is. From another thread or a preview the page
// is replaced, so going back doesn't lead through a row of old threads; from elsewhere it is
// pushed. With chat 7 open, asking for 7 changes nothing and asking for 9 replaces it.
void FaxController::openThread(const FaxThreadArgs& args) {
  if (args.chatId <= 0) return;
  FaxNavigation::notifyRead(args.chatId);
  const QString route = ports_.currentRoute ? ports_.currentRoute() : QString();
  if (route == routePath(Routes::faxThread)) {
    const QVariant current = ports_.currentArguments ? ports_.currentArguments() : QVariant();
    if (current.metaType() == QMetaType::fromType<FaxThreadArgs>() &&
        current.value<FaxThreadArgs>().chatId == args.chatId)
      return;
  }
  if (route == routePath(Routes::faxThread) || route == routePath(Routes::faxPreview)) {
    if (ports_.replaceWithThread) ports_.replaceWithThread(args.toVariant());
  } else if (ports_.pushThread) {
    ports_.pushThread(args.toVariant());
  }
}

// The checks come before any request, so a refused fax starts no conversation. The line is copied
// at the start, so choosing another during the upload doesn't affect this send. The typed number
// is read only when there is no contact.
QCoro::Task<std::optional<FaxThreadArgs>> FaxController::sendNewFax(std::optional<qint64> contactId,
                                                                     QList<FaxLocalFile> files,
                                                                     std::function<void(double)> onProgress,
                                                                     std::optional<QString> typedNumber) {
  const auto line = selectedLine.value();
  if (!line) co_return std::nullopt;
  if (!userHasPermission(QStringLiteral("fax.send"))) co_return std::nullopt;
  if (line->isFaxOutboundDisabled()) {
    ToastPresenter::current().error(textOf("faxBlocked"), textOf("faxOutboundDisabled"));
    co_return std::nullopt;
  }
  if (const auto refused = validateFaxFiles(files)) {
    ToastPresenter::current().error(*refused);
    co_return std::nullopt;
  }
  std::optional<QString> number;
  if (!contactId) {
    number = normalizeFaxNumber(typedNumber.value_or(QString()));
    if (!number) {
      ToastPresenter::current().error(textOf("invalidFaxNumber"));
      co_return std::nullopt;
    }
  }
  QPointer<FaxController> self(this);
  try {
    FaxService& fax = FaxService::instance();
    const FaxStartedConversation started = co_await fax.startConversation(contactId, line->id, number);
    const qint64 chatId = started.chat.id;
    ApiProgress progress = [onProgress](qint64 sent, qint64 total) {
      // A total of 0 has no fraction and would divide by zero; 256 of 1024 bytes reports 0.25.
      if (total > 0 && onProgress) onProgress(static_cast<double>(sent) / static_cast<double>(total));
    };
    const FaxMessage sent = co_await fax.sendFax(chatId, files, progress);
    if (self) [[maybe_unused]] auto t = self->refresh();
    if (self && self->ports_.afterSend) self->ports_.afterSend();
    FaxThreadArgs args{.chatId = chatId};
    args.name = started.name.isEmpty() ? started.chat.contactName() : started.name;
    // The number comes from the started conversation, then from the chat's contact, then from what
    // was typed; for a contact the last is empty.
    args.phone = !started.phone.isEmpty()               ? started.phone
                 : !started.chat.contactPhone().isEmpty() ? started.chat.contactPhone()
                                                          : number.value_or(QString());
    args.didId = started.chat.didId ? started.chat.didId : std::optional<qint64>(line->id);
    // The thread needs a message that belongs to its chat, so a reply without a usable chat id
    // gets the one just started.
    args.initialMessage = sent.chatId && *sent.chatId >= 1 ? sent : sent.copyWith(chatId);
    co_return args;
  } catch (const DataException& e) {
    logError(QStringLiteral("[Fax] send failed"), {.error = e.message(), .showStack = false});
    toastFaxError(e, textOf("couldNotSendFax"));
  }
  co_return std::nullopt;
}

}  // namespace tolvane

/*
 * Holds the state of one open fax conversation in observables and changes it through coroutines
 * that call the fax service. The arguments fill the fields first, load() then completes or
 * replaces them, and single faxes from the socket, a send or a retry pass through upsert(), which
 * keeps one entry per id. Coroutines that touch the controller keep a guarded pointer and check it
 * after waiting, since the page can close meanwhile. Send and retry share the sending flag, so
 * they exclude each other; it also blocks opening the picker and removing files.
 */
#include "presentation/screens/fax/fax_thread_controller.h"

#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "core/registry.h"
#include "presentation/extensions/failure_reports.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/navigation/routes.h"
#include "core/utils/app_logger.h"
#include "core/utils/toast_presenter.h"
#include "models/role_permissions.h"
#include "presentation/bindings/shell_neighbours.h"
#include "presentation/screens/fax/fax_alerts.h"
#include "presentation/screens/fax/fax_compose_sheet.h"
#include "presentation/screens/fax/fax_controller.h"
#include "services/account_session_service.h"
#include "services/fax/fax_lines.h"
#include "services/fax/fax_service.h"
#include "services/messaging/chat_read_api.h"
#include "services/notifications/notification_ports.h"
#include "services/socket_manager.h"

#include <QPointer>

namespace tolvane {
namespace {

// The fax list only when its page was built; looking it up must not build it.
FaxController* faxList() {
  Registry& r = Registry::instance();
  return r.isCreated<FaxController>() ? r.find<FaxController>() : nullptr;
}

}  // namespace

FaxThreadPorts FaxThreadPorts::program() {
  // A changed fax refreshes the whole list, while a removed conversation is only taken out of it
  // by id. When the list page was not built, both skip it.
  return {
      .afterChange =
          [] {
            ShellNeighbours::current().scheduleDialerRecentActivity();
            if (auto* list = faxList()) [[maybe_unused]] auto t = list->refresh();
          },
      .removedConversation =
          [](qint64 chatId) {
            if (auto* list = faxList()) list->removeConversation(chatId);
          },
      .leave = [] { goBack(); },
  };
}

QString FaxThreadController::nextTag(qint64 chatId) {
  // The counter is shared by all conversations and never reused: opening chat 7 twice and then
  // chat 9 gives fax-thread-7-1, fax-thread-7-2 and fax-thread-9-3. Two openings of one chat thus
  // get separate controllers.
  static int opened = 0;
  return QStringLiteral("fax-thread-%1-%2").arg(chatId).arg(++opened);
}

FaxThreadController::FaxThreadController(FaxThreadArgs args, FaxThreadPorts ports, QObject* parent)
    : QObject(parent), args_(std::move(args)), ports_(std::move(ports)) {
  lineId.set(args_.didId);
  contactName.set(args_.name);
  contactPhone.set(args_.phone);
  if (args_.initialMessage) messages.set({*args_.initialMessage});
  SocketManager::instance().addFaxListener(
      this, [this](qint64 account, const std::optional<FaxSocketEvent>& event) { onSocket(account, event); });
  // A fax push for this conversation while the program is in front.
  NotificationFeeds::instance().faxArrived.add(this, [this](qint64 chatId) {
    if (chatId == args_.chatId) [[maybe_unused]] auto t = load();
  });
  // A QCoro task runs at once up to its first wait, so load() already reads the fields filled
  // above and this call has to come after them. Dropping the returned task does not stop it.
  [[maybe_unused]] auto first = load();
}

FaxThreadController::~FaxThreadController() {
  // A QPointer is cleared only in the QObject destructor, after this body. The flag covers the
  // time between, when self still looks valid.
  closed_ = true;
  SocketManager::instance().removeFaxListener(this);
  NotificationFeeds::instance().faxArrived.remove(this);
}

bool FaxThreadController::lineBlocked() const { return faxLineBlocked(lineId.value()); }

bool FaxThreadController::showComposer() const { return userHasPermission(QStringLiteral("fax.send")) && !lineBlocked(); }

QCoro::Task<> FaxThreadController::load() {
  // An id below 1 names no conversation, so the error is set without asking the service.
  if (args_.chatId <= 0) {
    loading.set(false);
    error.set(textOf("couldNotLoadFaxes"));
    co_return;
  }
  // A reload over faxes on screen shows no spinner.
  loading.set(messages.value().isEmpty());
  error.set(std::nullopt);
  QPointer<FaxThreadController> self(this);
  try {
    const FaxConversation chat = co_await FaxService::instance().getConversation(args_.chatId);
    // self is tested first, because closed_ may be read only while the controller exists.
    if (!self || closed_) co_return;
    // The loaded line replaces the one from the arguments, but the loaded name and number only
    // fill blanks, so what the opener passed in wins.
    if (chat.didId) lineId.set(chat.didId);
    if (contactName.value().trimmed().isEmpty()) contactName.set(chat.contactName());
    if (contactPhone.value().trimmed().isEmpty()) contactPhone.set(chat.contactPhone());
    QList<FaxMessage> loaded = chat.messages;
    // The fax just sent stays on screen while the server's list does not hold it yet.
    const auto& initial = args_.initialMessage;
    // With a just-sent fax 42 and a server list of 40 and 41, 42 is appended and then sorted into
    // place; once the server returns 42 itself, its copy is used alone.
    if (initial && std::none_of(loaded.begin(), loaded.end(), [&](const FaxMessage& m) { return m.id == initial->id; })) {
      loaded.append(*initial);
      sortFaxMessages(loaded);
    }
    messages.set(loaded);
    // Reached only after a successful load, so a failed one reports and marks nothing as read.
    FaxNavigation::notifyRead(args_.chatId);
    markReadQuietly();
  } catch (const std::exception& e) {
    if (!self || closed_) co_return;
    logFailure("[Fax] thread failed", e);
    // Faxes already on screen stay there and the failure is a toast; only an empty thread gets the
    // error state.
    if (!messages.value().isEmpty())
      toastFaxError(e, textOf("couldNotLoadFaxes"));
    else
      error.set(describeException(e));
  }
  loading.set(false);
}

void FaxThreadController::markReadQuietly() {
  // The chat id is a parameter, not a capture: parameters are copied into the coroutine frame,
  // while captures would die with this temporary lambda at the first wait. Nothing here uses the
  // controller, so it may close before the answer.
  [](qint64 chatId) -> QCoro::Task<> {
    try {
      co_await FaxService::instance().markRead(chatId);
    } catch (const std::exception& e) {
      logFailure("[Fax] mark read failed", e);
    }
  }(args_.chatId);
}

void FaxThreadController::upsert(FaxMessage message) {
  if (!message.chatId || *message.chatId < 1) message = message.copyWith(args_.chatId);
  QList<FaxMessage> list = messages.value();
  // The socket may report a fax before send() gets its own answer. Matching by id makes the second
  // arrival replace the first instead of adding another card.
  const auto at = std::find_if(list.begin(), list.end(), [&](const FaxMessage& m) { return m.id == message.id; });
  if (at != list.end())
    *at = message;
  else
    list.append(message);
  sortFaxMessages(list);
  messages.set(list);
}

void FaxThreadController::onSocket(qint64 accountUserId, const std::optional<FaxSocketEvent>& event) {
  if (!event || event->chatId != args_.chatId) return;
  // With no active user the optional is empty and differs from any id, so the event is dropped as
  // well.
  if (AccountSessionService::instance().activeUserIdValue() != accountUserId) return;
  upsert(event->message);
  if (event->isIncoming) ChatReadApi::schedule(QStringLiteral("fax"), args_.chatId);
  if (const auto& contact = event->message.contact) {
    if (contactName.value().trimmed().isEmpty()) contactName.set(contact->name);
    if (contactPhone.value().trimmed().isEmpty()) contactPhone.set(contact->phoneNumber);
  }
}

QCoro::Task<> FaxThreadController::send() {
  if (sending.value() || !showComposer()) co_return;
  // The copy keeps the checked list and the uploaded list the same across the wait.
  const QList<FaxLocalFile> snapshot = files.value();
  if (const auto refused = validateFaxFiles(snapshot)) {
    ToastPresenter::current().error(*refused);
    co_return;
  }
  sending.set(true);
  progress.set(0);
  QPointer<FaxThreadController> self(this);
  try {
    // The upload may report after the controller is gone, so the callback holds the guarded
    // pointer. A total of 0 is skipped to avoid dividing by it; 512 of 2048 bytes gives 0.25.
    ApiProgress onProgress = [self](qint64 sent, qint64 total) {
      if (self && total > 0) self->progress.set(static_cast<double>(sent) / static_cast<double>(total));
    };
    const FaxMessage sent = co_await FaxService::instance().sendFax(args_.chatId, snapshot, onProgress);
    if (!self) co_return;
    upsert(sent);
    // Cleared only on success, so after a failure the chosen files are still there for another
    // attempt.
    files.set({});
    if (ports_.afterChange) ports_.afterChange();
  } catch (const std::exception& e) {
    if (!self) co_return;
    logFailure("[Fax] thread send failed", e);
    toastFaxError(e, textOf("couldNotSendFax"));
  }
  sending.set(false);
  progress.set(0);
}

QCoro::Task<> FaxThreadController::retry(FaxMessage message) {
  if (sending.value() || !userHasPermission(QStringLiteral("fax.send"))) co_return;
  sending.set(true);
  QPointer<FaxThreadController> self(this);
  try {
    // An answer with the same id replaces the failed fax in upsert(); one with a new id is added
    // beside it.
    const FaxMessage retried = co_await FaxService::instance().retryFax(args_.chatId, message.id);
    if (!self) co_return;
    upsert(retried);
    if (ports_.afterChange) ports_.afterChange();
  } catch (const std::exception& e) {
    if (!self) co_return;
    toastFaxError(e, textOf("couldNotSendFax"));
  }
  sending.set(false);
}

void FaxThreadController::pickFiles() {
  if (sending.value()) return;
  QPointer<FaxThreadController> self(this);
  faxFilePicker()(nullptr, [self](QStringList paths) {
    if (self && !paths.isEmpty()) self->addFiles(paths);
  });
}

void FaxThreadController::addFiles(const QStringList& paths) {
  const QList<FaxLocalFile> next = withLocalFiles(files.value(), paths);
  // The combined list is checked before it is stored, so a refused addition leaves the earlier
  // choice untouched.
  if (const auto refused = validateFaxFiles(next)) {
    ToastPresenter::current().error(*refused);
    return;
  }
  files.set(next);
}

void FaxThreadController::removeFile(int index) {
  if (sending.value() || index < 0 || index >= files.value().size()) return;
  QList<FaxLocalFile> next = files.value();
  next.removeAt(index);
  files.set(next);
}

QCoro::Task<> FaxThreadController::confirmDelete(FaxMessage message) {
  if (!userHasPermission(QStringLiteral("fax.delete")) || message.status == QLatin1String("queued")) co_return;
  QPointer<FaxThreadController> self(this);
  const bool yes = co_await confirmFaxDelete(textOf("deleteFaxBody"), textOf("deleteFaxTitle"));
  if (!self || !yes) co_return;
  try {
    co_await FaxService::instance().deleteFax(args_.chatId, message.id);
    if (!self) co_return;
    // Read again after the waits, since faxes may have arrived while the question was open. The
    // fax leaves the list only once the service has deleted it.
    QList<FaxMessage> list = messages.value();
    list.removeIf([&](const FaxMessage& m) { return m.id == message.id; });
    messages.set(list);
    if (ports_.afterChange) ports_.afterChange();
  } catch (const std::exception& e) {
    if (self) toastFaxError(e, textOf("couldNotDeleteFax"));
  }
}

QCoro::Task<> FaxThreadController::confirmDeleteConversation() {
  if (!userHasPermission(QStringLiteral("fax.delete"))) co_return;
  QPointer<FaxThreadController> self(this);
  const bool yes = co_await confirmFaxDelete(textOf("deleteFaxConversationBody"), textOf("deleteFaxConversationTitle"));
  if (!self || !yes) co_return;
  try {
    co_await FaxService::instance().deleteConversation(args_.chatId);
    if (!self) co_return;
    if (ports_.removedConversation) ports_.removedConversation(args_.chatId);
    // Comes last because going back may end this controller; nothing after it uses a member.
    if (ports_.leave) ports_.leave();
  } catch (const std::exception& e) {
    if (self) toastFaxError(e, textOf("couldNotDeleteFax"));
  }
}

}  // namespace tolvane

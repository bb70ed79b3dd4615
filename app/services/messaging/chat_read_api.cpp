#include "services/messaging/chat_read_api.h"

#include "core/registry.h"
#include "data_sources/api_constants.h"
#include "data_sources/api_datasource.h"
#include "services/account_session_service.h"
#include "services/messaging/account_request.h"
#include "services/messaging/chat_notification_service.h"
#include "services/messaging/chat_notification_tags.h"

namespace tolvane {
namespace {

QString receiptPath(const QString& type, qint64 id) {
  if (type == QLatin1String("team_chat")) return ApiConstants::teamChatMarkRead(id);
  if (type == QLatin1String("fax")) return ApiConstants::faxMarkRead(id);
  return ApiConstants::smsMarkRead(id);
}

// Started and left running: a receipt that fails is not repeated, and nobody hears of it.
QCoro::Task<> sendReceipt(QString path, ApiRequestOptions options) {
  try {
    const ApiBody noBody;
    const ApiProgress noProgress;
    co_await ApiDatasource::instance().post(path, noBody, noProgress, options);
  } catch (...) {
  }
}

}  // namespace

ChatReadApi& ChatReadApi::instance() { return Registry::instance().service<ChatReadApi>(); }

void ChatReadApi::schedule(const QString& type, const QString& id) {
  if (id.isEmpty() || !ChatNotificationTags::isKnownType(type)) return;
  instance().start(type, id);
}

void ChatReadApi::cancel(const QString& type, const QString& id) {
  instance().stop(ChatNotificationTags::tagFor(type, id));
}

void ChatReadApi::start(const QString& type, const QString& id) {
  const QString tag = ChatNotificationTags::tagFor(type, id);
  stop(tag);
  auto timer = std::make_shared<ClockTimer>();
  pending_.insert(tag, timer);
  timer->start(kDebounceMs, [this, tag, type, id] { fire(tag, type, id); });
}

void ChatReadApi::stop(const QString& tag) {
  if (auto timer = pending_.take(tag)) timer->stop();
}

void ChatReadApi::fire(const QString& tag, const QString& type, const QString& id) {
  // The timer runs this callback: keep it alive until the callback returns.
  const std::shared_ptr<ClockTimer> done = pending_.take(tag);
  ChatNotificationService& chats = ChatNotificationService::instance();
  if (!chats.isConversationVisible(tag)) return;
  bool numeric = false;
  const qint64 chatId = id.toLongLong(&numeric);
  if (!numeric) return;

  // The conversation on screen belongs to the account that opened it; the active account acts when the
  // screen named none.
  AccountSessionService& sessions = AccountSessionService::instance();
  const std::optional<qint64> owner = chats.currentOpenAccountId();
  std::optional<UserModel> other;
  if (owner && owner != sessions.activeUserIdValue()) {
    other = sessions.session(*owner);
    if (!other) return;  // signed out meanwhile: nobody may read it any more
    if (other->organizationId < 1) return;
  } else if (!ApiConstants::getOrganizationId()) {
    return;
  }
  const AccountRequest request(other);
  sendReceipt(request.path(receiptPath(type, chatId)), request.options());
}

}  // namespace tolvane

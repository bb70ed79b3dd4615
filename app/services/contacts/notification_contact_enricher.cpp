#include "services/contacts/notification_contact_enricher.h"

#include "core/registry.h"
#include "models/contact_phone_utils.h"
#include "services/account_session_service.h"
#include "services/contacts/contacts_service.h"

namespace tolvane {
namespace {

bool hasIdentityDigitsOfANumber(const QString& text) {
  const qsizetype digits = normalizedPhoneDigits(text).size();
  return digits >= 10 && digits <= 15;
}

bool usableName(const std::optional<QString>& text) { return ContactPhoneUtils::isUsableDisplayName(text); }

}  // namespace

bool NotificationContactEnricher::looksLikePhone(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return false;
  return isValidPhoneNumber(trimmed) || hasIdentityDigitsOfANumber(trimmed);
}

std::optional<QString> NotificationContactEnricher::remotePhone(const NotificationData& n) {
  const std::optional<QString> candidates[] = {n.callerNum, n.callerName, n.title, n.body};
  for (const auto& candidate : candidates) {
    if (!candidate || candidate->trimmed().isEmpty() || !usableName(candidate)) continue;
    const QString trimmed = candidate->trimmed();
    if ((n.callerNum && *candidate == *n.callerNum) || isValidPhoneNumber(trimmed) ||
        hasIdentityDigitsOfANumber(trimmed))
      return trimmed;
  }
  return std::nullopt;
}

std::optional<qint64> NotificationContactEnricher::organizationIdForNotification(const NotificationData& n) {
  auto* sessions = Registry::instance().find<AccountSessionService>();
  if (!sessions) return std::nullopt;
  if (n.accountUserId) {
    if (const auto userId = n.accountUserId->truncated())
      if (const auto session = sessions->session(*userId)) return session->organizationId;
  }
  if (const auto active = sessions->activeUser()) return active->organizationId;
  return std::nullopt;
}

QCoro::Task<NotificationData> NotificationContactEnricher::enrich(NotificationData notification) {
  const auto organization = organizationIdForNotification(notification);
  co_await ContactsService::instance().hydrateFromStorage(organization);
  if (notification.isCallNotification() || notification.isCallEndedNotification())
    co_return co_await enrichCall(std::move(notification), organization);
  if (notification.type == QLatin1String("sms")) co_return co_await enrichSms(std::move(notification), organization);
  co_return notification;
}

QCoro::Task<NotificationData> NotificationContactEnricher::enrichCall(NotificationData n,
                                                                      std::optional<qint64> organization) {
  const auto phone = remotePhone(n);
  if (!phone) co_return n;
  const auto& caller = n.callerName;
  const bool callerIsHuman = usableName(caller) && !caller->trimmed().isEmpty() &&
                             !ContactPhoneUtils::looksLikePhoneNumber(caller) && !phoneNumberMatches(*caller, *phone);
  const std::optional<QString> fallback = callerIsHuman ? caller : std::nullopt;
  const auto name =
      co_await ContactsService::instance().resolveDisplayNameForNotification(*phone, fallback, organization);
  if (!usableName(name) || phoneNumberMatches(*name, *phone)) co_return n;
  // A person's name from the payload wins over the directory's.
  if (callerIsHuman) co_return n;
  co_return n.copyWith({.callerName = name, .callerNum = phone});
}

QCoro::Task<NotificationData> NotificationContactEnricher::enrichSms(NotificationData n,
                                                                     std::optional<qint64> organization) {
  auto phone = remotePhone(n);
  if (!phone && looksLikePhone(n.title)) phone = n.title.trimmed();
  if (!phone) co_return n;
  const bool titleIsHuman = usableName(n.title) && !looksLikePhone(n.title);
  const std::optional<QString> fallback = titleIsHuman ? std::optional<QString>(n.title) : std::nullopt;
  const auto name =
      co_await ContactsService::instance().resolveDisplayNameForNotification(*phone, fallback, organization);
  if (!usableName(name) || phoneNumberMatches(*name, *phone)) co_return n;
  const QString title = n.title.trimmed();
  if (!title.isEmpty() && title.toLower() != QLatin1String("new sms") && !looksLikePhone(title) &&
      !phoneNumberMatches(title, *phone) && usableName(title))
    co_return n;
  co_return n.copyWith({.title = name, .callerName = name, .callerNum = phone});
}

}  // namespace tolvane

/*
 * Recognises a billing suspension in a reply body and drops the one held in `current` once it no
 * longer applies to its account. Reading a body only builds a value and leaves `current`
 * untouched.
 */
#include "services/billing_suspension_service.h"

#include "core/registry.h"

namespace tolvane {
namespace {

QString trimmedText(const Json& body, const char* key) {
  // A missing member or one of another type gives empty text, so an odd reply does not throw here.
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return {};
  return QString::fromStdString(it->get<std::string>()).trimmed();
}

}  // namespace

BillingSuspensionService& BillingSuspensionService::instance() {
  return Registry::instance().service<BillingSuspensionService>();
}

AppUpdateService& AppUpdateService::instance() { return Registry::instance().service<AppUpdateService>(); }

std::optional<BillingSuspension> BillingSuspensionService::fromResponse(const std::optional<Json>& body,
                                                                        std::optional<qint64> accountUserId) {
  if (!body || !body->is_object()) return std::nullopt;
  auto flag = body->find("billing_suspended");
  const bool flagged = flag != body->end() && flag->is_boolean() && flag->get<bool>();
  auto code = body->find("code");
  const bool coded = code != body->end() && code->is_string() && code->get<std::string>() == "BILLING_SUSPENDED";
  // Either sign is enough: the code alone counts without the flag, but a flag sent as the text
  // "true" does not.
  if (!flagged && !coded) return std::nullopt;
  // -1 marks a suspension whose account is not known.
  return BillingSuspension{accountUserId.value_or(-1), trimmedText(*body, "message"),
                           trimmedText(*body, "billing_suspended_reason")};
}

void BillingSuspensionService::clearFor(std::optional<qint64> accountUserId) {
  // A suspension of another account stays, and a call without an id clears nothing.
  if (accountUserId && current && current->accountUserId == *accountUserId) current.reset();
}

}  // namespace tolvane

/*
 * Reads which of the organisation's numbers may send SMS, keyed by number id, and supplies the
 * text to show when one may not.
 */
#include "models/sms_sender_eligibility_model.h"

#include "core/locales/translate.h"

namespace tolvane {

// The id is passed in because the reply carries it as the member's key, not inside the object.
SmsSenderEligibility SmsSenderEligibility::fromJson(qint64 didId, const Json& j) {
  SmsSenderEligibility m;
  m.didId = didId;
  m.eligible = json::flag(j, "eligible");
  m.code = json::optionalText(j, "code");
  m.numberType = json::optionalText(j, "number_type");
  m.reason = json::optionalText(j, "reason");
  return m;
}

QMap<qint64, SmsSenderEligibility> SmsSenderEligibility::mapFromResponse(const Json& data) {
  QMap<qint64, SmsSenderEligibility> out;
  const Json* eligibility = json::find(data, "eligibility");
  if (eligibility == nullptr || !eligibility->is_object()) return out;
  for (auto it = eligibility->begin(); it != eligibility->end(); ++it) {
    if (!it.value().is_object()) continue;
    // JSON object keys are text, so "12" has to be parsed to 12; a key such as "abc" is skipped
    // without failing the rest.
    const auto id = parseIntText(it.key());
    if (!id) continue;
    out.insert(*id, fromJson(*id, it.value()));
  }
  return out;
}

std::optional<QString> SmsSenderEligibility::blockingReason() const {
  if (eligible) return std::nullopt;
  // A missing, empty or blank reason all end as empty text here, so one test covers the three.
  const QString text = reason.value_or(QString()).trimmed();
  return text.isEmpty() ? translate(QStringLiteral("SMS sending unavailable")) : text;
}

}  // namespace tolvane

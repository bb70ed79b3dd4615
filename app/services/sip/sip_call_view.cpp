/*
 * Looks up header values and cuts the header part out of a received request's raw text.
 */
#include "services/sip/sip_call_view.h"

#include <algorithm>

namespace tolvane {

std::optional<QString> SipRequestView::header(const QString& name) const {
  for (const auto& [key, values] : headers) {
    // An empty header doesn't end the search: a later one of the same name can still answer.
    if (key.compare(name, Qt::CaseInsensitive) != 0 || values.isEmpty()) continue;
    const QString value = values.first().trimmed();
    if (!value.isEmpty()) return value;
  }
  return std::nullopt;
}

QString SipRequestView::headerSection() const {
  // Without a blank line the whole text counts as headers.
  qsizetype end = raw.size();
  for (const QLatin1String blank : {QLatin1String("\r\n\r\n"), QLatin1String("\n\n")})
    if (const qsizetype at = raw.indexOf(blank); at >= 0) end = std::min(end, at);
  return raw.left(end);
}

}  // namespace tolvane

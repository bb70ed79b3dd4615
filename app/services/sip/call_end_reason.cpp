/*
 * Sorts a failure text into an end reason by searching it for words and SIP codes, then turns a
 * reason into the sentence shown to the user. The rules run from specific to general and the first
 * match returns, so their order is part of the result.
 */
#include "services/sip/call_end_reason.h"

#include "core/locales/translate.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace tolvane {
namespace {

bool containsAny(const QString& text, const QStringList& words) {
  return std::any_of(words.begin(), words.end(), [&](const QString& w) { return text.contains(w); });
}

}  // namespace

CallEndReason classifyFailureReason(const QString& failureText, CallDirection direction) {
  static const QRegularExpression wrongNumberCode(QStringLiteral("\\b(404|410|484|485|500|604)\\b"));
  // The search words are lower case and the comparison is case-sensitive, so the text has to be
  // lowered first.
  const QString text = failureText.toLower();
  const bool outgoing = direction == CallDirection::Outgoing;
  if (containsAny(text, {QStringLiteral("busy"), QStringLiteral("486")})) return CallEndReason::Busy;
  // These must precede the general "cancel" rule: on an incoming call, "Canceled by local" would
  // otherwise come out as RemoteRejected.
  if (containsAny(text, {QStringLiteral("canceled by local"), QStringLiteral("cancelled by local"),
                         QStringLiteral("request terminated"), QStringLiteral("487")}))
    return CallEndReason::LocalCancelled;
  if (containsAny(text, {QStringLiteral("reject"), QStringLiteral("decline"), QStringLiteral("603")}))
    return CallEndReason::RemoteRejected;
  if (text.contains(QStringLiteral("cancel")))
    return outgoing ? CallEndReason::LocalCancelled : CallEndReason::RemoteRejected;
  // Word boundaries keep a code from matching inside a longer number: "404" matches, "14045" does
  // not.
  if (containsAny(text, {QStringLiteral("not found"), QStringLiteral("unallocated"), QStringLiteral("does not exist"),
                         QStringLiteral("invalid number"), QStringLiteral("no route")}) ||
      wrongNumberCode.match(text).hasMatch())
    return outgoing ? CallEndReason::Normal : CallEndReason::Failed;
  return CallEndReason::Failed;
}

QString endReasonMessage(CallEndReason reason) {
  switch (reason) {
    case CallEndReason::Busy:
      return QStringLiteral("Line Busy");
    case CallEndReason::LocalCancelled:
    case CallEndReason::RemoteRejected:
      return QStringLiteral("Call Cancelled");
    case CallEndReason::Pulled:
      return translate(QStringLiteral("Call moved to another device"));
    case CallEndReason::MediaLost:
      return translate(QStringLiteral("Call lost"));
    // Listed without a default, so a compiler can warn when a new reason is not handled.
    case CallEndReason::None:
    case CallEndReason::Normal:
    case CallEndReason::Failed:
      break;
  }
  return {};
}

}  // namespace tolvane

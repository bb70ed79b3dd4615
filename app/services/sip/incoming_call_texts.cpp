/*
 * Turns what is known about a ringing call into the caller name and headings shown for it. The
 * name is picked from four sources once queue-like texts are dropped, while the two headings share
 * the queue and receiver lookups and differ in how they combine the results. A blank account name,
 * e-mail or queue name counts as missing, so a heading falls back from queue to account to the
 * plain translated text.
 */
#include "services/sip/incoming_call_texts.h"

#include "core/locales/string_constants.h"
#include "core/locales/translate.h"
#include "models/contact_phone_utils.h"
#include "services/sip/incoming_queue_naming.h"

namespace tolvane {
namespace {

bool isBlank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

}  // namespace

QString bestIncomingCallerName(const QString& number, const CallerNameSources& s) {
  const auto person = [&number](const std::optional<QString>& name) -> std::optional<QString> {
    if (queueNameFromFromDisplayName(name, number)) return std::nullopt;
    return name;
  };
  // The directory's name is passed unfiltered; the other three become none when they read as a
  // queue. If nothing is chosen, the number serves as the name.
  const std::optional<QString> best = ContactPhoneUtils::preferHumanDisplayName(
      {s.directoryName, person(s.currentName), person(s.cachedName), person(s.sipName)}, number);
  return best.value_or(number);
}

QString incomingReceiverLabel(const IncomingReceiver& r) {
  if (!isBlank(r.accountName)) return *r.accountName;
  if (!isBlank(r.accountEmail)) return *r.accountEmail;
  if (r.accountUserId) return QStringLiteral("Account %1").arg(*r.accountUserId);
  return {};
}

std::optional<QString> resolvedIncomingQueueName(const IncomingReceiver& r) {
  if (!isBlank(r.queueName)) return r.queueName->trimmed();
  return queueNameFromFromDisplayName(r.fromDisplayName, r.callerNumber);
}

QString incomingCallHeading(const IncomingReceiver& r) {
  const StringConstants texts;
  if (const std::optional<QString> queue = resolvedIncomingQueueName(r)) return texts.receivingOnQueue(*queue);
  const QString account = incomingReceiverLabel(r);
  if (!account.isEmpty()) return texts.incomingCallOnAccount(account);
  return translate(QStringLiteral("Incoming Call"));
}

QString incomingDesktopCallHeading(const IncomingReceiver& r) {
  const StringConstants texts;
  std::optional<QString> queue = resolvedIncomingQueueName(r);
  // A second lookup with the last argument set, made only when the usual one found no queue.
  // incomingCallHeading does without it, so the two headings can differ for the same call.
  if (!queue) queue = queueNameFromFromDisplayName(r.fromDisplayName, r.callerNumber, true);
  const QString account = incomingReceiverLabel(r);
  if (queue && !queue->isEmpty())
    return account.isEmpty() ? texts.receivingOnQueue(*queue) : texts.receivingOnQueueOnAccount(*queue, account);
  if (!account.isEmpty()) return texts.incomingCallOnAccount(account);
  return translate(QStringLiteral("Incoming Call"));
}

}  // namespace tolvane

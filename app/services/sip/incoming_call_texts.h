#pragma once

// The texts a ringing call shows: the caller's name, the receiving account and the headings of the ringing
// screen, the call bubble and the incoming-call notification. Names from the network are plain text.

#include <QString>

#include <optional>

namespace tolvane {

// A text the network may leave out, trimmed: the empty text when it is missing.
inline QString trimmedOrEmpty(const std::optional<QString>& text) {
  return text.value_or(QString()).trimmed();
}
// None for the empty text; any other text, blank ones too, as it is.
inline std::optional<QString> nonEmptyOrNone(const QString& text) {
  return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// What is known of the caller's name, best source first.
struct CallerNameSources {
  std::optional<QString> directoryName;  // the contact directory's name for the number
  std::optional<QString> currentName;    // the name the ringing call shows now
  std::optional<QString> cachedName;     // the caller cache's name
  std::optional<QString> sipName;        // the INVITE's display name
};
// A person's name rather than a number; texts that name a queue ("Support - 5125550100") are passed over.
QString bestIncomingCallerName(const QString& number, const CallerNameSources& sources);

struct IncomingReceiver {
  std::optional<QString> accountName;
  std::optional<QString> accountEmail;
  std::optional<qint64> accountUserId;
  std::optional<QString> queueName;        // the queue the call came through, when known
  std::optional<QString> fromDisplayName;  // the INVITE's From display, which may name the queue
  std::optional<QString> callerNumber;
};
// The account's name, else its e-mail, else "Account <id>", else the empty text.
QString incomingReceiverLabel(const IncomingReceiver& r);
std::optional<QString> resolvedIncomingQueueName(const IncomingReceiver& r);
// The ringing screen, its status text and the notification.
QString incomingCallHeading(const IncomingReceiver& r);
// The call bubble: queue and account together when both are known.
QString incomingDesktopCallHeading(const IncomingReceiver& r);

}  // namespace tolvane

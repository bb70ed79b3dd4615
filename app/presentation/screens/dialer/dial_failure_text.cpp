/*
 * Chooses the text for a failed call start by searching the lowercased message for status codes
 * and protocol words.
 */
#include "presentation/screens/dialer/dial_failure_text.h"

#include <QRegularExpression>
#include <QStringList>

namespace tolvane {

namespace {

bool isTechnicalSipError(const QString& lowered) {
  // The word boundaries require a number of exactly three digits: "error 486" matches, "4861" does
  // not.
  static const QRegularExpression status(R"(\b([45]\d\d|6\d\d)\b)");
  static const QStringList words{"sip",          "status code", "server error", "internal server error",
                                 "request failed", "not found", "unallocated",  "invalid number",
                                 "no route"};
  if (status.match(lowered).hasMatch()) return true;
  for (const QString& word : words)
    if (lowered.contains(word)) return true;
  return false;
}

}  // namespace

QString friendlyDialFailureMessage(const std::optional<QString>& message) {
  // Lowercasing and trimming serve the tests alone; a message that passes is returned as it came.
  if (!message || message->trimmed().isEmpty()) return QStringLiteral("Unknown error");
  return isTechnicalSipError(message->toLower()) ? QStringLiteral("Call Ended") : *message;
}

}  // namespace tolvane

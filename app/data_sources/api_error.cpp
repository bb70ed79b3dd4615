/*
 * Turns a failed REST request into one text for the user and a short kind name. formatApiError
 * tries its sources from most to least specific and returns at the first that gives a text: the
 * 413 status, field errors, the body's message, a plain text body, then a fixed text per failure
 * kind. Texts from the server are returned in the server's own wording; only the fixed ones go
 * through translate().
 */
#include "data_sources/api_error.h"

#include "core/locales/translate.h"
#include "core/utils/text_cut.h"

#include <QStringList>

namespace tolvane {
namespace {

// Applies to plain text bodies only; field errors and messages are not cut.
constexpr qsizetype kPlainBodyLimit = 200;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Text form of a JSON value the way a user would read it: strings without quotes.
QString textOf(const Json& value) { return value.is_string() ? qs(value.get<std::string>()) : qs(value.dump()); }

// "phone_number" -> "Phone Number", "did_id" -> "Did".
QString fieldLabel(QString key) {
  // Must run before underscores become spaces, or "did_id" would end as "Did Id".
  key.remove(QStringLiteral("_id"));
  key.replace(QLatin1Char('_'), QLatin1Char(' '));
  QStringList words = key.split(QLatin1Char(' '));
  for (QString& word : words)
    if (!word.isEmpty()) word[0] = word[0].toUpper();
  return words.join(QLatin1Char(' ')).trimmed();
}

// `errors` must be a JSON object, since its keys are read. With {"phone_number": ["phone_number is
// required"]} the result is the single line "Phone Number is required". Values that are neither
// arrays nor strings add no line.
QStringList fieldErrorLines(const Json& errors) {
  QStringList lines;
  for (auto it = errors.begin(); it != errors.end(); ++it) {
    const QString key = qs(it.key());
    const QString label = fieldLabel(key);
    // An empty key is skipped because replacing an empty string would insert the label between all
    // characters.
    auto withLabel = [&](QString text) { return key.isEmpty() ? text : text.replace(key, label); };
    if (it->is_array()) {
      for (const Json& element : *it) lines << withLabel(textOf(element));
    } else if (it->is_string()) {
      lines << withLabel(qs(it->get<std::string>()));
    }
  }
  return lines;
}

QString kindText(ApiFailureKind kind) {
  switch (kind) {
    case ApiFailureKind::ConnectionTimeout: return QStringLiteral("Server took too long to respond. Please try again.");
    case ApiFailureKind::SendTimeout: return QStringLiteral("Request took too long to send. Please try again.");
    case ApiFailureKind::ReceiveTimeout: return QStringLiteral("Server response took too long. Please try again.");
    case ApiFailureKind::BadCertificate: return QStringLiteral("Secure connection failed. Please contact support.");
    case ApiFailureKind::BadResponse: return QStringLiteral("Something went wrong. Please try again later.");
    case ApiFailureKind::Cancelled: return QStringLiteral("Request was cancelled.");
    case ApiFailureKind::ConnectionError: return QStringLiteral("Unable to connect. Please check your internet connection.");
    // Leaves the switch for the general text below, which also serves a value outside the enum.
    case ApiFailureKind::Unknown: break;
  }
  return QStringLiteral("An unexpected error occurred. Please try again.");
}

}  // namespace

QString apiFailureKindName(ApiFailureKind kind) {
  switch (kind) {
    case ApiFailureKind::ConnectionTimeout: return QStringLiteral("connectionTimeout");
    case ApiFailureKind::SendTimeout: return QStringLiteral("sendTimeout");
    case ApiFailureKind::ReceiveTimeout: return QStringLiteral("receiveTimeout");
    case ApiFailureKind::BadCertificate: return QStringLiteral("badCertificate");
    case ApiFailureKind::BadResponse: return QStringLiteral("badResponse");
    case ApiFailureKind::Cancelled: return QStringLiteral("cancel");
    case ApiFailureKind::ConnectionError: return QStringLiteral("connectionError");
    case ApiFailureKind::Unknown: break;
  }
  return QStringLiteral("unknown");
}

QString formatApiError(ApiFailureKind kind, std::optional<int> status, const Json* body) {
  if (status == 413) return translate(QStringLiteral("File is too large to send."));
  if (body && body->is_object()) {
    auto errors = body->find("errors");
    if (errors != body->end() && errors->is_object()) {
      const QStringList lines = fieldErrorLines(*errors);
      // Without a usable line the search goes on to "message".
      if (!lines.isEmpty()) return lines.join(QLatin1Char('\n'));
    }
    auto message = body->find("message");
    if (message != body->end() && !message->is_null()) return textOf(*message);
  } else if (body && body->is_string()) {
    const QString text = qs(body->get<std::string>()).trimmed();
    // Markup such as an HTML error page is not shown; trimming first keeps leading blanks from
    // hiding the '<'.
    if (!text.isEmpty() && !text.startsWith(QLatin1Char('<')))
      return cutToCharacters(text, kPlainBodyLimit, QStringLiteral("…"));
  }
  return translate(kindText(kind));
}

}  // namespace tolvane

/*
 * Judges a downloaded body by its first bytes and finds a file name for it. A TIFF header settles
 * the matter; otherwise a body that starts like JSON counts as an error reply and is searched for
 * a message to show. A name from the header has to pass a plain-file-name check before it is used,
 * and the fallback name is built from the peer's digits and a date.
 */
#include "services/fax/fax_download.h"

#include "core/json.h"
#include "core/locales/translate.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace tolvane {
namespace {

QString couldNotOpen() { return translate(QStringLiteral("couldNotOpenFax")); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict URI-component decoding: every "%" takes two hex digits and the result must be UTF-8.
std::optional<QString> percentDecoded(const QString& text) {
  // Works on bytes because one character may span several escapes: "%C3%A9" gives the bytes C3 and
  // A9, which only together decode to "é".
  const QByteArray in = text.toUtf8();
  QByteArray out;
  out.reserve(in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out.append(in[i]);
      continue;
    }
    // An escape needs two more bytes. In "ab%4" the "%" is at index 2 and the size is 4, so 2 + 2
    // >= 4 rejects the text.
    if (i + 2 >= in.size()) return std::nullopt;
    const int high = hexValue(in[i + 1]);
    const int low = hexValue(in[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.append(static_cast<char>(high * 16 + low));
    i += 2;
  }
  // Stateless makes a sequence cut off at the end an error instead of something kept for a next
  // chunk.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = utf8.decode(out);
  if (utf8.hasError()) return std::nullopt;
  return decoded;
}

// The name is only ever used as a file name in a folder of the user's choosing: a path, a name that
// climbs out of the folder, or control characters make the server's name unusable.
bool isPlainFileName(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  for (const QChar c : name)
    if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control) return false;
  return true;
}

// Turns a name that fails the check into none, so that the next rule gets its turn.
std::optional<QString> asPlainFileName(std::optional<QString> name) {
  if (name && isPlainFileName(*name)) return name;
  return std::nullopt;
}

std::optional<QString> captured(const QRegularExpression& expression, const QString& header) {
  const QRegularExpressionMatch match = expression.match(header);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1);
}

}  // namespace

// "II" puts the low byte of the version first (2A 00) and "MM" puts it last (00 2A); 2B in place
// of 2A marks a BigTIFF.
bool isFaxTiff(const QByteArray& b) {
  if (b.size() < 4) return false;
  const auto at = [&](int i) { return static_cast<unsigned char>(b[i]); };
  if (at(0) == 0x49 && at(1) == 0x49) return (at(2) == 0x2A || at(2) == 0x2B) && at(3) == 0x00;
  if (at(0) == 0x4D && at(1) == 0x4D) return at(2) == 0x00 && (at(3) == 0x2A || at(3) == 0x2B);
  return false;
}

std::optional<QString> faxJsonErrorMessage(const QByteArray& bytes) {
  if (isFaxTiff(bytes)) return std::nullopt;
  qsizetype first = 0;
  while (first < bytes.size() && (bytes[first] == '\t' || bytes[first] == '\n' || bytes[first] == '\r' || bytes[first] == ' '))
    ++first;
  if (first == bytes.size()) return couldNotOpen();
  if (bytes[first] != '{' && bytes[first] != '[') return std::nullopt;
  // With exceptions off, malformed JSON gives a discarded value, which is no object and so ends in
  // the generic text.
  const Json body = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (body.is_object()) {
    const auto message = body.find("message");
    if (message != body.end() && message->is_string()) {
      const QString text = QString::fromStdString(message->get<std::string>()).trimmed();
      if (!text.isEmpty()) return text;
    }
  }
  return couldNotOpen();
}

std::optional<QString> faxFileNameFromDisposition(const QString& header) {
  if (header.isEmpty()) return std::nullopt;
  static const QRegularExpression encoded(QStringLiteral("filename\\*=(?:UTF-8'')?([^;]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression quoted(QStringLiteral("filename=\"([^\"]+)\""),
                                         QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression plain(QStringLiteral("filename=([^;]+)"), QRegularExpression::CaseInsensitiveOption);
  if (const auto raw = captured(encoded, header)) {
    if (auto name = asPlainFileName(percentDecoded(raw->trimmed().remove(u'"')))) return name;
  }
  // Has to come before the plain rule, which stops at a semicolon: filename="a;b.tif" gives
  // a;b.tif here but would give only a there.
  if (auto name = asPlainFileName(captured(quoted, header))) return name;
  if (const auto raw = captured(plain, header)) {
    if (auto name = asPlainFileName(raw->trimmed().remove(u'"'))) return name;
  }
  return std::nullopt;
}

QString fallbackFaxFileName(const QString& peer, const std::optional<DateTime>& createdAt) {
  // Only ASCII digits are kept, so "+1 (555) 010" becomes "1555010".
  QString digits;
  for (const QChar c : peer)
    if (c >= u'0' && c <= u'9') digits.append(c);
  if (digits.isEmpty()) digits = QStringLiteral("file");
  const QDate day = (createdAt ? createdAt->toLocal() : DateTime::now()).toQDateTime().date();
  return QStringLiteral("fax-") + digits + u'-' + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".tif");
}

}  // namespace tolvane

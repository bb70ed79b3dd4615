/*
 * Decides which files may be attached and names their types, and holds helpers for pictures found
 * in bytes, HTML or data URLs. A file's type comes from attachmentMimeType, which maps the
 * platform's name to the spelling used in mmsMimeTypes; isSupportedMmsAttachment then accepts a
 * file by that type or by its extension. smsAttachmentRules ties this check to the limits and the
 * picker's extensions.
 */
#include "presentation/widgets/chat_field/chat_attachment_rules.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>

#include "core/locales/translate.h"

namespace tolvane {

namespace {

// Entries are lower case and compared exactly, so a name has to be lowered before it is looked up.
const QSet<QString>& mmsMimeTypes() {
  static const QSet<QString> types{
      "image/jpeg", "image/jpg", "image/gif", "image/png", "image/heic", "image/heif", "image/tiff", "image/bmp",
      "image/webp", "image/svg+xml", "image/vnd.microsoft.icon", "image/x-icon", "image/ico", "image/pict",
      "image/x-pict", "image/x-macpict", "video/mpeg4", "video/mp4", "video/mpeg", "video/webm", "video/quicktime",
      "video/3gpp", "video/3gpp2", "video/3gpp-tt", "video/h261", "video/h263", "video/h263-1998",
      "video/h263-2000", "video/h264", "video/h265", "audio/ogg", "audio/mpeg", "audio/mp4", "audio/mp3",
      "audio/3gpp", "audio/3gpp2", "audio/basic", "audio/l24", "audio/vnd.rn-realaudio", "audio/vnd.wave",
      "audio/wav", "audio/x-wav", "audio/ac3", "audio/webm", "audio/amr-nb", "audio/amr", "text/vcard",
      "text/x-vcard", "text/directory", "text/csv", "text/richtext", "text/rtf", "text/calendar", "application/pdf",
      "application/msword", "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
      "application/vnd.ms-excel", "application/excel", "application/x-excel", "application/x-msexcel",
      "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "application/vnd.ms-powerpoint",
      "application/mspowerpoint", "application/powerpoint", "application/x-mspowerpoint",
      "application/vnd.openxmlformats-officedocument.presentationml.presentation"};
  return types;
}

// Names the platform's database uses where the list above has its own spelling and no alias links them.
QString listNameFor(const QString& platformName) {
  // A name not in the table gives an empty string, which canonicalName reads as "no other
  // spelling".
  static const QHash<QString, QString> renamed{{"application/rtf", "text/rtf"},
                                               {"audio/x-vorbis+ogg", "audio/ogg"},
                                               {"audio/x-opus+ogg", "audio/ogg"},
                                               {"video/ogg", "audio/ogg"},
                                               {"audio/vnd.dts", "audio/ac3"}};
  return renamed.value(platformName);
}

// Tries the type's own name, then its aliases, then the table above. "audio/x-opus+ogg", with no
// listed alias, comes out as "audio/ogg"; a type found nowhere keeps its own name.
QString canonicalName(const QMimeType& type) {
  const QString name = type.name().toLower();
  if (mmsMimeTypes().contains(name)) return name;
  for (const QString& alias : type.aliases())
    if (mmsMimeTypes().contains(alias.toLower())) return alias.toLower();
  const QString renamed = listNameFor(name);
  return renamed.isEmpty() ? name : renamed;
}

// An empty file reads as "zero size" by content, which says nothing about what it is.
bool isFallback(const QMimeType& type) {
  // Plain text counts as a fallback because many text formats look like it by content, and the
  // file's name may tell more.
  return !type.isValid() || type.isDefault() || type.name() == QLatin1String("text/plain") ||
         type.name() == QLatin1String("application/x-zerosize");
}

// Lower case and without the dot: "Photo.JPG" gives "jpg" and "a.tar.gz" gives "gz". A name with
// no dot, or with the dot last, gives an empty string.
QString extensionOf(const QString& name) {
  const QString trimmed = name.trimmed();
  const qsizetype dot = trimmed.lastIndexOf(QLatin1Char('.'));
  if (dot < 0 || dot == trimmed.size() - 1) return {};
  return trimmed.mid(dot + 1).toLower();
}

}  // namespace

ChatAttachmentRules teamChatAttachmentRules() { return ChatAttachmentRules{}; }

ChatAttachmentRules smsAttachmentRules() {
  ChatAttachmentRules rules;
  rules.maxAttachments = 10;
  rules.maxFileBytes = kMmsMaxFileBytes;
  // The filter receives the name first and the check takes the type first. Both are strings, so
  // the compiler would not notice a swap.
  rules.filter = [](const QString& name, const QString& mime) { return isSupportedMmsAttachment(mime, name); };
  rules.pickerExtensions = mmsExtensions();
  return rules;
}

// Serves both the picker and the check by name. Entries must be lower case without a dot, the form
// extensionOf returns.
const QStringList& mmsExtensions() {
  static const QStringList list{"jpg", "jpeg", "png", "gif", "heic", "heif", "tif",  "tiff", "bmp",  "webp", "svg",
                                "ico", "pic",  "pict", "mp4", "mpeg", "mpg",  "webm", "mov",  "3gp",  "3g2",  "mp3",
                                "m4a", "wav",  "ogg",  "amr", "ac3",  "au",   "csv",  "pdf",  "rtf",  "vcf",  "ics",
                                "ical", "ifb", "doc",  "docx", "xls", "xlsx", "ppt",  "pptx"};
  return list;
}

// Either sign is enough: "application/octet-stream" with "photo.JPG" passes by its extension, and
// a listed type passes whatever the name. A type with parameters, such as "text/csv;
// charset=utf-8", is not found in the set and depends on the extension.
bool isSupportedMmsAttachment(const QString& mimeType, const QString& name) {
  const QString type = mimeType.trimmed().toLower();
  if (!type.isEmpty() && mmsMimeTypes().contains(type)) return true;
  const QString extension = extensionOf(name);
  return !extension.isEmpty() && mmsExtensions().contains(extension);
}

// Asks about the file itself first, then about the display name, which can differ from the path. A
// CSV stored under a path without an extension reads as plain text, and the name "list.csv" then
// gives "text/csv".
QString attachmentMimeType(const QString& path, const QString& name) {
  const QMimeDatabase db;
  const QMimeType byFile = db.mimeTypeForFile(path, QMimeDatabase::MatchDefault);
  if (!isFallback(byFile)) return canonicalName(byFile);
  const QMimeType byName = db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  if (!isFallback(byName)) return canonicalName(byName);
  // Plain text found by content or extension is still plain text; only "nothing known" falls back.
  if (byFile.name() == QLatin1String("text/plain") || byName.name() == QLatin1String("text/plain"))
    return QStringLiteral("text/plain");
  // An empty file called "notes" ends here: its content says zero size and its name says nothing.
  return QStringLiteral("application/octet-stream");
}

QString attachmentLimitMessage(int maxAttachments) {
  return translate(QStringLiteral("Maximum @count attachments allowed"), {{"count", QString::number(maxAttachments)}});
}

QString attachmentAccessMessage(const QString& name) {
  return translate(QStringLiteral("Unable to access \"@name\""), {{"name", name}});
}

QString attachmentFormatMessage(const QString& name) {
  return translate(QStringLiteral("\"@name\" format is not supported"), {{"name", name}});
}

// The limit is shown in whole units of 1,048,576 bytes, rounded down: 5,242,880 gives "5".
QString attachmentSizeMessage(const QString& name, qint64 maxBytes) {
  return translate(QStringLiteral("@name exceeds @sizeMB"),
                   {{"name", name}, {"size", QString::number(maxBytes / 1'048'576)}});
}

bool looksLikeImageBytes(const QByteArray& bytes) {
  // The length check also covers the reads of b[0] to b[2] below.
  if (bytes.size() < 8) return false;
  // The database is asked first; the signatures below catch pictures it does not name as images.
  if (QMimeDatabase().mimeTypeForData(bytes.left(16)).name().startsWith(QLatin1String("image/"))) return true;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
  if (b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E) return true;
  if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return true;
  if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F') return true;
  if (b[0] == 'B' && b[1] == 'M') return true;
  // In WebP the format's name stands at bytes 8 to 11, after the RIFF tag and a length, so 12
  // bytes are needed.
  return bytes.size() >= 12 && bytes.startsWith("RIF") && bytes.mid(8, 4) == "WEBP";
}

// Bytes that are not recognised also give "image/png", so the result does not prove that they are
// a picture; looksLikeImageBytes answers that.
QString sniffImageMime(const QByteArray& bytes) {
  const QMimeType type = QMimeDatabase().mimeTypeForData(bytes.left(32));
  return type.name().startsWith(QLatin1String("image/")) ? type.name() : QStringLiteral("image/png");
}

QString extensionForImageMime(const QString& mimeType) {
  static const QHash<QString, QString> extensions{
      {"image/jpeg", "jpg"}, {"image/jpg", "jpg"},   {"image/gif", "gif"},   {"image/bmp", "bmp"},
      {"image/x-ms-bmp", "bmp"}, {"image/webp", "webp"}, {"image/heic", "heic"}, {"image/heif", "heif"},
      {"image/tiff", "tiff"}};
  // An unlisted or empty type gives "png", in line with the default of sniffImageMime.
  return extensions.value(mimeType.trimmed().toLower(), QStringLiteral("png"));
}

std::optional<QString> firstImageUrl(const QString& html) {
  static const QRegularExpression quoted(QStringLiteral(R"(<img\b[^>]*?\bsrc\s*=\s*["']([^"']+)["'])"),
                                         QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression bare(QStringLiteral(R"(<img\b[^>]*?\bsrc\s*=\s*([^\s>]+))"),
                                       QRegularExpression::CaseInsensitiveOption);
  // The quoted form goes first because the bare pattern would take the quotation marks into the
  // address. The bare one is tried when no img tag in the text has a quoted src.
  QRegularExpressionMatch match = quoted.match(html);
  if (!match.hasMatch()) match = bare.match(html);
  if (!match.hasMatch()) return std::nullopt;
  QString url = match.captured(1).trimmed();
  if (url.isEmpty()) return std::nullopt;
  // Attribute values carry HTML escapes: "a?x=1&amp;y=2" has to become "a?x=1&y=2" to work as an
  // address.
  url.replace("&amp;", "&").replace("&quot;", "\"").replace("&#39;", "'").replace("&lt;", "<").replace("&gt;", ">");
  return url;
}

std::optional<QByteArray> decodeDataImageUrl(const QString& url) {
  if (!url.startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive)) return std::nullopt;
  const qsizetype comma = url.indexOf(QLatin1Char(','));
  // No comma, or nothing after it, means there is no data to decode.
  if (comma < 0 || comma == url.size() - 1) return std::nullopt;
  // Decoding is strict: one character outside the Base64 alphabet gives no result instead of a
  // damaged picture.
  const auto decoded =
      QByteArray::fromBase64Encoding(url.mid(comma + 1).trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return *decoded;
}

// Replaces the characters Windows forbids in file names, one for one, so the length stays the
// same: "a/b:c.png" becomes "a_b_c.png". Different names can end up equal, as "a/b" and "a:b" do.
QString cleanTempFileName(const QString& name) {
  QString cleaned = name;
  for (QChar& c : cleaned)
    if (QStringLiteral("\\/:*?\"<>|").contains(c)) c = QLatin1Char('_');
  return cleaned;
}

}  // namespace tolvane

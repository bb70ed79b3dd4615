/*
 * Turns message text into a single link to preview, and a fetched page or oEmbed answer into a
 * preview card, without network access. On the text side, firstPreviewableUrl walks the matches of
 * urlPattern and hands each to normalizeUrl. On the page side, bytes go through decodeHtml first
 * and then parseHtml, which picks the first non-blank tag for a field and decodes its character
 * references. Video links take another path: youtubeVideoId and isVimeoVideoUrl recognise them,
 * and previewFromOembed reads the JSON answer. Nothing is kept between calls but constant patterns
 * and lists.
 */
#include "services/messaging/link_preview/link_preview_text.h"

#include <QJsonDocument>
#include <algorithm>
#include <QJsonObject>
#include <QStringDecoder>
#include <QUrlQuery>

namespace tolvane::LinkPreviewText {

namespace {

// urlPattern runs to the next blank, so punctuation of the sentence sticks to a match: one ending
// in "/a)." ends in "/a" here. Text made of such marks alone comes back empty, which the callers
// test for.
QString stripTrailing(const QString& text) {
  static const QString trailing = QStringLiteral(".,;:!?)]}>");
  QString out = text.trimmed();
  while (!out.isEmpty() && trailing.contains(out.back())) out.chop(1);
  return out;
}

QString hostWithoutWww(const QUrl& url) {
  QString host = url.host().toLower();
  if (host.startsWith(QLatin1String("www."))) host = host.mid(4);
  return host;
}

// A blank value counts as absent, so an empty tag does not hide a later one. The arguments are
// computed before the call; their order sets the preference and saves no work.
std::optional<QString> firstNonEmpty(std::initializer_list<std::optional<QString>> values) {
  for (const auto& value : values) {
    if (value && !value->trimmed().isEmpty()) return value->trimmed();
  }
  return std::nullopt;
}

// Attributes may come in either order, hence two patterns. The one with the key first is tried
// over the whole page before the other, so it wins even over an earlier tag written the other way
// round. The key is escaped, so its characters match literally.
std::optional<QString> metaContent(const QString& html, const QString& attribute, const QString& value) {
  const QString v = QRegularExpression::escape(value);
  const QString before = QStringLiteral("<meta\\s+[^>]*%1=[\"']%2[\"'][^>]*content=[\"']([^\"']*)[\"'][^>]*>").arg(attribute, v);
  const QString after = QStringLiteral("<meta\\s+[^>]*content=[\"']([^\"']*)[\"'][^>]*%1=[\"']%2[\"'][^>]*>").arg(attribute, v);
  for (const QString& pattern : {before, after}) {
    const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
    const QString content = re.match(html).captured(1);
    if (!content.trimmed().isEmpty()) return decodeEntities(content.trimmed());
  }
  return std::nullopt;
}

// Open Graph tags carry their key in `property`, Twitter cards and the plain description in
// `name`.
std::optional<QString> property(const QString& html, const char* name) {
  return metaContent(html, QStringLiteral("property"), QString::fromLatin1(name));
}
std::optional<QString> named(const QString& html, const char* name) {
  return metaContent(html, QStringLiteral("name"), QString::fromLatin1(name));
}

// Decoding comes after the emptiness test, so a title of just "&nbsp;" returns a blank;
// firstNonEmpty then drops it.
std::optional<QString> pageTitle(const QString& html) {
  static const QRegularExpression re(QStringLiteral("<title[^>]*>([^<]*)</title>"),
                                     QRegularExpression::CaseInsensitiveOption);
  const QString content = re.match(html).captured(1).trimmed();
  if (content.isEmpty()) return std::nullopt;
  return decodeEntities(content);
}

// A reference without a scheme is resolved against the page: "img/b.png" on "/news/a" becomes
// "/news/img/b.png", and one starting with "//" takes the page's scheme. One that names a scheme
// keeps it.
std::optional<QString> absolutize(const QUrl& page, const std::optional<QString>& value) {
  if (!value) return std::nullopt;
  const QString trimmed = value->trimmed();
  const QUrl url(trimmed);
  if (trimmed.isEmpty() || !url.isValid()) return std::nullopt;
  return url.scheme().isEmpty() ? page.resolved(url).toString() : url.toString();
}

// Blanks around the id are tolerated, so a caller has to trim before using it, as youtubeVideoId
// does on return.
bool validYoutubeId(const QString& id) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{11}$"));
  return re.match(id.trimmed()).hasMatch();
}

QString numericReference(const QRegularExpressionMatch& m, int base) {
  bool ok = false;
  const uint code = m.captured(1).toUInt(&ok, base);
  // A number too large for uint clears `ok`, so an overflowing reference also stays as written
  // instead of wrapping to another character.
  if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return m.captured(0);
  const char32_t c = code;
  // A code above 0xFFFF becomes two UTF-16 units, which a plain QChar could not hold.
  return QString::fromUcs4(&c, 1);
}

// Copies the text between matches and the replacement of each match, so replaced text is not
// scanned again in the same pass. "a&#66;c" gives "a" and "B", `last` moves to 6, and the rest "c"
// is added at the end.
QString replaceNumeric(const QString& text, const QRegularExpression& re, int base) {
  QString out;
  qsizetype last = 0;
  for (auto it = re.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    out += text.mid(last, m.capturedStart() - last) + numericReference(m, base);
    last = m.capturedEnd();
  }
  return out + text.mid(last);
}

}  // namespace

const QRegularExpression& urlPattern() {
  static const QRegularExpression re(QStringLiteral("(https?:\\/\\/[^\\s]+)|(www\\.[^\\s]+)"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}

std::optional<QString> normalizeUrl(const QString& text) {
  QString candidate = stripTrailing(text);
  if (candidate.isEmpty()) return std::nullopt;
  if (!candidate.contains(QLatin1String("://"))) candidate.prepend(QStringLiteral("https://"));
  const QUrl url(candidate, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // The dot rules out single-label hosts such as "localhost".
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      !url.host().contains(u'.'))
    return std::nullopt;
  // Fully encoded, so a path typed with accented letters and the same path already percent-encoded
  // give one string.
  return url.toString(QUrl::FullyEncoded);
}

std::optional<QString> firstPreviewableUrl(const QString& text) {
  static const QStringList skipped{".jpg", ".jpeg", ".png", ".gif", ".webp", ".bmp", ".svg", ".mp4",
                                   ".mov", ".webm", ".mp3", ".wav", ".pdf", ".zip", ".rar"};
  for (auto it = urlPattern().globalMatch(text); it.hasNext();) {
    const auto normalized = normalizeUrl(it.next().captured(0));
    if (!normalized) continue;
    const QUrl url(*normalized);
    // Only the path is compared, in lower case: "/A.PNG" is skipped, while "/view?f=a.png" is
    // still previewed. A skipped link does not end the search; the next match is tried.
    const QString path = url.isValid() ? url.path().toLower() : normalized->toLower();
    if (std::any_of(skipped.begin(), skipped.end(), [&](const QString& ext) { return path.endsWith(ext); })) continue;
    return normalized;
  }
  return std::nullopt;
}

// Starts from the same trimming and default scheme as normalizeUrl, so a click and a preview agree
// on where the link ends. The dotted host is not required here, so some links open that get no
// preview.
std::optional<QUrl> linkTarget(const QString& matched) {
  QString candidate = stripTrailing(matched);
  if (candidate.isEmpty()) return std::nullopt;
  if (!candidate.contains(QLatin1String("://"))) candidate.prepend(QStringLiteral("https://"));
  const QUrl url(candidate, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  return url;
}

QString decodeHtml(const QByteArray& bytes, const QString& contentType) {
  const QString type = contentType.toLower();
  if (type.contains(QLatin1String("iso-8859")) || type.contains(QLatin1String("latin-1"))) return QString::fromLatin1(bytes);
  // Invalid UTF-8 turns into replacement characters rather than an error, so a badly encoded page
  // can still be parsed.
  return QString::fromUtf8(bytes);
}

QString decodeEntities(const QString& text) {
  QString out = text;
  out.replace(QLatin1String("&amp;"), QLatin1String("&"))
      .replace(QLatin1String("&quot;"), QLatin1String("\""))
      .replace(QLatin1String("&#39;"), QLatin1String("'"))
      .replace(QLatin1String("&apos;"), QLatin1String("'"))
      .replace(QLatin1String("&lt;"), QLatin1String("<"))
      .replace(QLatin1String("&gt;"), QLatin1String(">"))
      .replace(QLatin1String("&nbsp;"), QLatin1String(" "));
  // The two numeric forms cannot match each other's text, since the decimal one allows no "x".
  // They also catch spellings the list above lacks: "&#039;" is read as 39, the apostrophe.
  static const QRegularExpression decimal(QStringLiteral("&#(\\d+);"));
  static const QRegularExpression hex(QStringLiteral("&#x([0-9a-fA-F]+);"));
  return replaceNumeric(replaceNumeric(out, decimal, 10), hex, 16);
}

std::optional<LinkPreviewModel> parseHtml(const QUrl& pageUrl, const QString& html) {
  LinkPreviewModel preview;
  preview.url = pageUrl.toString();
  preview.title = firstNonEmpty({property(html, "og:title"), named(html, "twitter:title"), pageTitle(html)});
  preview.description =
      firstNonEmpty({property(html, "og:description"), named(html, "twitter:description"), named(html, "description")});
  preview.imageUrl = absolutize(
      pageUrl, firstNonEmpty({property(html, "og:image"), property(html, "og:image:secure_url"), named(html, "twitter:image")}));
  // The host stands in when the page names no site, so the card has a source line whenever the URL
  // has a host.
  preview.siteName = firstNonEmpty({property(html, "og:site_name"), hostWithoutWww(pageUrl)}).value_or(QString());
  if (!preview.hasContent()) return std::nullopt;
  return preview;
}

std::optional<QString> youtubeVideoId(const QString& text, const VideoHosts& hosts) {
  const QUrl url(text);
  if (!url.isValid()) return std::nullopt;
  const QString host = hostWithoutWww(url);
  const QStringList segments = url.path().split(u'/', Qt::SkipEmptyParts);
  std::optional<QString> id;
  if (host == hosts.youtubeShortHost) {
    if (!segments.isEmpty()) id = segments.first();
  } else if (hosts.youtubeWatchHosts.contains(host)) {
    const QString v = QUrlQuery(url).queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded);
    static const QStringList prefixes{"shorts", "embed", "v", "live"};
    // A missing or malformed `v` falls through to the path: "/shorts/abcdefghijk" splits into
    // "shorts" and the 11-character id.
    if (validYoutubeId(v)) id = v;
    else if (segments.size() >= 2 && prefixes.contains(segments[0])) id = segments[1];
  }
  // The ids taken from a path have not been tested before this point; a channel or other page
  // whose segment does not fit ends here.
  if (!id || !validYoutubeId(*id)) return std::nullopt;
  return id->trimmed();
}

// One all-digit path segment is enough, wherever it stands: "/channels/x/123" counts as a video,
// "/about" does not.
bool isVimeoVideoUrl(const QString& text, const VideoHosts& hosts) {
  const QUrl url(text);
  if (!url.isValid() || !hosts.vimeoHosts.contains(hostWithoutWww(url))) return false;
  static const QRegularExpression digits(QStringLiteral("^\\d+$"));
  const QStringList segments = url.path().split(u'/', Qt::SkipEmptyParts);
  return std::any_of(segments.begin(), segments.end(), [](const QString& s) { return digits.match(s).hasMatch(); });
}

std::optional<LinkPreviewModel> previewFromOembed(const QUrl& endpoint, const QByteArray& body) {
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  // Malformed JSON parses to a null document, so it ends here together with arrays.
  if (!doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  // Missing and null fields become none; a number is turned into text, so 12 reads as "12".
  const auto field = [&](const char* key) -> std::optional<QString> {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    return (v.isString() ? v.toString() : v.toVariant().toString()).trimmed();
  };
  const auto title = field("title");
  const auto thumbnail = field("thumbnail_url");
  if ((!title || title->isEmpty()) && (!thumbnail || thumbnail->isEmpty())) return std::nullopt;
  LinkPreviewModel preview;
  // The request carried the video link in its `url` parameter; taking it back makes the card point
  // to the video and not to the endpoint.
  const QString target = QUrlQuery(endpoint).queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded);
  preview.url = target.isEmpty() ? endpoint.toString() : target;
  const auto provider = field("provider_name");
  preview.siteName = provider && !provider->isEmpty() ? *provider : hostWithoutWww(endpoint);
  preview.title = title;
  preview.description = field("author_name");
  preview.imageUrl = thumbnail;
  return preview;
}

}  // namespace tolvane::LinkPreviewText

#pragma once

// The pure steps of link previews: finding links in message text, normalising them, choosing the one to
// preview, and reading a page's Open Graph, Twitter card and title tags.

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

#include "models/link_preview_model.h"

namespace tolvane::LinkPreviewText {

// Links as message text holds them: "http(s)://..." or "www....", up to the next blank.
const QRegularExpression& urlPattern();
// Trailing ". , ; : ! ? ) ] } >" removed, "https://" added without a scheme; only http(s) with a dotted host.
std::optional<QString> normalizeUrl(const QString& text);
// The first link that normalises and does not point at a media, document or archive file.
std::optional<QString> firstPreviewableUrl(const QString& text);
// What a click on a matched link opens: the same trimming, but any scheme the text names is kept (the
// launcher refuses what is not a web link).
std::optional<QUrl> linkTarget(const QString& matched);

// The page's bytes as text: Latin-1 when the content type says so, else UTF-8.
QString decodeHtml(const QByteArray& bytes, const QString& contentType);
// The preview of a page at `pageUrl` (also the base of a relative image), or none without a title or image.
std::optional<LinkPreviewModel> parseHtml(const QUrl& pageUrl, const QString& html);
// Named and numeric character references; a numeric one outside Unicode, a surrogate or NUL is left as written.
QString decodeEntities(const QString& text);

// The video-site host names (settings of the program).
struct VideoHosts {
  QStringList youtubeWatchHosts{QStringLiteral("youtube.com"), QStringLiteral("m.youtube.com"),
                                QStringLiteral("music.youtube.com"), QStringLiteral("youtube-nocookie.com")};
  QString youtubeShortHost = QStringLiteral("youtu.be");
  QString youtubeOembed = QStringLiteral("https://www.youtube.com/oembed");
  QString youtubeImageHost = QStringLiteral("i.ytimg.com");
  QStringList vimeoHosts{QStringLiteral("vimeo.com"), QStringLiteral("player.vimeo.com")};
  QString vimeoOembed = QStringLiteral("https://vimeo.com/api/oembed.json");
};

std::optional<QString> youtubeVideoId(const QString& url, const VideoHosts& hosts);
bool isVimeoVideoUrl(const QString& url, const VideoHosts& hosts);
// The preview an oEmbed answer gives for `endpoint`, or none without a title or thumbnail.
std::optional<LinkPreviewModel> previewFromOembed(const QUrl& endpoint, const QByteArray& body);

}  // namespace tolvane::LinkPreviewText

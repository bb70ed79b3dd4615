/*
 * Turns SMS messages into the attachments and links a sidebar can list. sidebarContentOf walks the
 * messages once in the given order, reading attachments from each message's metadata and links
 * from its body. One set of seen links spans the whole walk, so a repeat in a later message is
 * dropped too. linksMatching later filters such a list without changing it.
 */
#include "presentation/screens/contact_details/sidebar/contact_sidebar_items.h"

#include "services/messaging/media/mms_media_utils.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace tolvane {
namespace {

const QRegularExpression& linkPattern() {
  static const QRegularExpression pattern(QStringLiteral(R"(https?://[^\s<>"]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

const QRegularExpression& trailingPunctuation() {
  static const QRegularExpression pattern(QStringLiteral("[),.;:!?]+$"));
  return pattern;
}

// A link that strict parsing rejects has an empty host, so the whole link becomes its title.
QString hostTitle(const QString& link) {
  QString host = QUrl(link, QUrl::StrictMode).host();
  if (host.startsWith(QLatin1String("www."))) host = host.mid(4);
  return host.isEmpty() ? link : host;
}

void appendLinks(const SmsMessageModel& message, QSet<QString>& seen, QList<ContactSharedLink>& links) {
  auto matches = linkPattern().globalMatch(message.body);
  while (matches.hasNext()) {
    QString text = matches.next().captured(0);
    // The pattern runs up to whitespace, a quote or an angle bracket, so it also takes in the
    // sentence's own punctuation: a match ending in "/page)." is cut back to "/page".
    text.remove(trailingPunctuation());
    if (text.isEmpty()) continue;
    // The lower-cased text serves only for comparison; the list keeps the spelling found in the
    // message.
    const QString key = text.toLower();
    if (seen.contains(key)) continue;
    seen.insert(key);
    links.append({text, hostTitle(text), message.createdAt});
  }
}

void appendMedia(const SmsMessageModel& message, const AppConfig& config, QList<ContactMediaItem>& media) {
  if (!message.metadata || !message.metadata->value.is_object()) return;
  const Json& metadata = message.metadata->value;
  auto list = metadata.find("attachments");
  // "media" is consulted only when "attachments" is absent or null. An empty "attachments" array
  // still counts as present and yields nothing.
  if (list == metadata.end() || list->is_null()) list = metadata.find("media");
  if (list == metadata.end() || !list->is_array()) return;
  const bool sentHere = !message.id.has_value();
  for (const Json& entry : *list) {
    if (!entry.is_object()) continue;
    // Each entry goes through the reader alone, so its result can be matched with the raw entry,
    // whose "path" is read below. An entry the reader returns nothing for is skipped without
    // shifting the others.
    const Json one = {{"attachments", Json::array({entry})}};
    const std::vector<Json> uniform = MmsMediaUtils::attachmentsFromMetadata(&one, config);
    if (uniform.empty()) continue;
    ContactMediaItem item = ContactMediaItem::fromAttachment(uniform.front(), config);
    if (sentHere) item.path = MmsMediaUtils::localFilePath(MmsMediaUtils::textOf(entry, {"path"}).trimmed());
    media.append(std::move(item));
  }
}

}  // namespace

ContactMediaItem ContactMediaItem::fromAttachment(const Json& attachment, const AppConfig& config) {
  ContactMediaItem item;
  item.url = MmsMediaUtils::resolveUrl(MmsMediaUtils::textOf(attachment, {"url"}).trimmed(), config);
  item.path = MmsMediaUtils::textOf(attachment, {"path"}).trimmed();
  const bool named = attachment.is_object() && attachment.contains("name") && !attachment["name"].is_null();
  item.name = named ? MmsMediaUtils::textOf(attachment, {"name"}).trimmed() : QStringLiteral("file");
  // Lower-casing here lets isImage compare with "image/" directly.
  item.contentType = MmsMediaUtils::textOf(attachment, {"contentType", "type"}).toLower();
  return item;
}

bool ContactMediaItem::isImage() const {
  // The address is not consulted: a stored picture's address often ends in something else.
  return contentType.startsWith(QLatin1String("image/")) ||
         MmsMediaUtils::isImage(QString(), name, QString());
}

bool ContactMediaItem::isVideo() const {
  // The local path stands in only when there is no address.
  return MmsMediaUtils::isVideo(contentType, name, url.isEmpty() ? path : url);
}

ContactSidebarContent sidebarContentOf(const QList<SmsMessageModel>& messages, const AppConfig& config) {
  ContactSidebarContent content;
  QSet<QString> seen;
  for (const SmsMessageModel& message : messages) {
    appendMedia(message, config, content.media);
    appendLinks(message, seen, content.links);
  }
  return content;
}

QList<ContactSharedLink> linksMatching(const QList<ContactSharedLink>& links, const QString& query) {
  const QString q = query.trimmed().toLower();
  if (q.isEmpty()) return links;
  QList<ContactSharedLink> out;
  for (const ContactSharedLink& link : links)
    if (link.title.toLower().contains(q) || link.url.toLower().contains(q)) out.append(link);
  return out;
}

}  // namespace tolvane

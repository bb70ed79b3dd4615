/*
 * Turns the attachment lists in message metadata into uniform JSON entries and tells images from
 * videos. Metadata from outside runs through attachmentsFromMetadata, which reads each field with
 * textOf and each address with resolveUrl; bubbleAttachments takes that route too unless the
 * caller says the files are the user's own unsent ones. The image and video tests and
 * localFilePath then work on the plain texts of such an entry. Nothing is kept between calls
 * except constant tables, so no order of calls is needed.
 */
#include "services/messaging/media/mms_media_utils.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include "core/utils/media_url.h"

namespace tolvane::MmsMediaUtils {

namespace {

const QStringList& imageExtensions() {
  static const QStringList list{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                QStringLiteral("gif"),  QStringLiteral("heic"), QStringLiteral("heif"),
                                QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("bmp"),
                                QStringLiteral("webp"), QStringLiteral("svg"),  QStringLiteral("ico"),
                                QStringLiteral("pic"),  QStringLiteral("pict")};
  return list;
}

const QStringList& videoExtensions() {
  static const QStringList list{QStringLiteral("mp4"), QStringLiteral("mpeg"), QStringLiteral("mpg"),
                                QStringLiteral("webm"), QStringLiteral("mov"), QStringLiteral("m4v"),
                                QStringLiteral("3gp"), QStringLiteral("3g2")};
  return list;
}

// Must run before fileExtLower on an address: "clip.mp4?x=1" would otherwise have the extension
// "mp4?x=1" and match no list.
QString beforeQuery(const QString& text) { return text.section(u'?', 0, 0); }

bool startsWithWeb(const QString& text) {
  return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
         text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

}  // namespace

// A null value lets the search go on to the next key, but an empty string counts as found and ends
// it. Values that are not strings come back as their JSON text, so 12 gives "12".
QString textOf(const Json& map, std::initializer_list<const char*> keys) {
  if (!map.is_object()) return {};
  for (const char* key : keys) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) continue;
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
  }
  return {};
}

QString resolveUrl(const QString& text, const AppConfig& config) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return {};
  if (startsWithWeb(trimmed)) return trimmed;
  if (trimmed.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) return {};
  return joinMediaUrl(config.mediaOrigin, trimmed);
}

std::vector<Json> attachmentsFromMetadata(const Json* metadata, const AppConfig& config) {
  std::vector<Json> out;
  if (!metadata || !metadata->is_object()) return out;
  auto list = metadata->find("attachments");
  // "media" is consulted only when "attachments" is missing or null; an empty array there already
  // settles the answer as no attachments.
  if (list == metadata->end() || list->is_null()) list = metadata->find("media");
  if (list == metadata->end() || !list->is_array()) return out;
  for (const Json& entry : *list) {
    if (!entry.is_object()) continue;
    // The copy keeps the entry's other keys as they came, "file_url" included; only "url", "name"
    // and "contentType" are rewritten.
    Json copy = entry;
    copy.erase("path");
    copy["url"] = resolveUrl(textOf(entry, {"url", "file_url"}), config).toStdString();
    // "file" stands in only when both name keys are missing or null. A name that is present but
    // empty stays empty.
    const bool named = (entry.contains("name") && !entry["name"].is_null()) ||
                       (entry.contains("file_name") && !entry["file_name"].is_null());
    copy["name"] = named ? textOf(entry, {"name", "file_name"}).toStdString() : std::string("file");
    copy["contentType"] = textOf(entry, {"contentType", "content_type", "type"}).toStdString();
    out.push_back(std::move(copy));
  }
  return out;
}

// For own unsent files only "attachments" is read, not "media", and the entries are copied
// untouched, so their "path" survives.
std::vector<Json> bubbleAttachments(const Json* metadata, bool ownUnsent, const AppConfig& config) {
  if (!ownUnsent) return attachmentsFromMetadata(metadata, config);
  std::vector<Json> out;
  if (!metadata || !metadata->is_object()) return out;
  const auto it = metadata->find("attachments");
  if (it == metadata->end() || !it->is_array()) return out;
  for (const Json& entry : *it)
    if (entry.is_object()) out.push_back(entry);
  return out;
}

QString fileExtLower(const QString& name) {
  const QString trimmed = name.trimmed();
  const qsizetype dot = trimmed.lastIndexOf(u'.');
  // "photo.JPG" gives "jpg" and ".png" gives "png", while "photo" and "photo." give the empty
  // text, which is in neither extension list.
  if (dot < 0 || dot == trimmed.size() - 1) return {};
  return trimmed.mid(dot + 1).toLower();
}

// One matching sign is enough, and a content type that does not match rules nothing out:
// "application/octet-stream" with the name "a.png" is still an image.
bool isImage(const QString& contentType, const QString& name, const QString& url) {
  if (contentType.trimmed().toLower().startsWith(QLatin1String("image/"))) return true;
  if (imageExtensions().contains(fileExtLower(name))) return true;
  return imageExtensions().contains(fileExtLower(beforeQuery(url)));
}

bool isVideo(const QString& contentType, const QString& name, const QString& urlOrPath) {
  if (contentType.trimmed().toLower().startsWith(QLatin1String("video/"))) return true;
  if (videoExtensions().contains(fileExtLower(name))) return true;
  return videoExtensions().contains(fileExtLower(beforeQuery(urlOrPath)));
}

bool isAbsoluteLocalPath(const QString& text) {
  // The slash after the colon is required: "C:/a.png" matches, but "C:a.png" does not, since
  // Windows reads that as relative to the drive's current folder.
  static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
  return text.startsWith(u'/') || text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) ||
         drive.match(text).hasMatch();
}

QString localFilePath(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty() || startsWithWeb(trimmed)) return {};
  // Has to come before the absolute path test, which also accepts "file:" and would hand back the
  // raw address instead of a path.
  if (trimmed.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
    const QUrl url(trimmed);
    return url.isValid() && url.isLocalFile() ? url.toLocalFile() : QString();
  }
  return isAbsoluteLocalPath(trimmed) ? trimmed : QString();
}

}  // namespace tolvane::MmsMediaUtils

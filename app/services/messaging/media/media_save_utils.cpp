/*
 * Saves message media into a folder under a valid, unused file name. saveImage and saveVideo share
 * saveMedia, which reads the bytes, settles the folder, derives the name and writes; saveBytes
 * begins with bytes in hand, and downloadVideo lets MediaFileDownload fill the file. An empty
 * folder argument means the one SaveFolderService resolves. readBytes reports failure as none,
 * while the saving functions throw runtime_error.
 */
#include "services/messaging/media/media_save_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <stdexcept>

#include "core/utils/app_logger.h"
#include "services/media/media_file_download.h"
#include "services/messaging/media/media_fetcher.h"
#include "services/messaging/media/mms_media_utils.h"
#include "services/save_folder_service.h"

namespace tolvane::MediaSaveUtils {

namespace {

// Both kinds of slash separate, so "a\b/c.jpg" gives "c.jpg" and a name cannot carry folders
// along. A trailing slash gives an empty string.
QString lastComponent(const QString& path) {
  QString p = path;
  p.replace(u'\\', u'/');
  return p.section(u'/', -1);
}

bool hasExtension(const QString& name) { return !MmsMediaUtils::fileExtLower(name).isEmpty(); }

// Keeps the case as written: "Photo.JPG" gives ".JPG". fileExtLower only decides whether there is
// an extension.
QString extensionOf(const QString& name) {
  const QString ext = MmsMediaUtils::fileExtLower(name);
  return ext.isEmpty() ? QString() : QStringLiteral(".") + name.trimmed().section(u'.', -1);
}

QCoro::Task<QString> folderOrSaveFolder(QString folder) {
  if (folder.isEmpty()) folder = co_await SaveFolderService::instance().resolveSaveDirectory();
  if (!QDir().mkpath(folder)) throw std::runtime_error("Could not create the save folder");
  co_return folder;
}

QString write(const QString& folder, const QString& name, const QByteArray& bytes) {
  const QString path = uniqueFile(folder, name);
  QSaveFile file(path);
  // QSaveFile puts the file in place at commit, so a throw here leaves no partial file under the
  // final name.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw std::runtime_error(("Could not write " + QFileInfo(path).fileName()).toStdString());
  return path;
}

}  // namespace

// Follows the Windows rules, the strictest in common use: "a:b?.jpg" becomes "a_b_.jpg", and the
// device name in "con.txt" gets a prefix, "_con.txt".
QString sanitize(const QString& name) {
  static const QRegularExpression forbidden(QStringLiteral("[<>:\"/\\\\|?*\\x00-\\x1F]"));
  static const QRegularExpression reserved(QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
  QString out = name;
  out.replace(forbidden, QStringLiteral("_"));
  while (out.endsWith(u'.') || out.endsWith(u' ')) out.chop(1);
  // A name of dots alone, such as "..", has been chopped to nothing by now and becomes "_", so it
  // cannot mean the parent folder.
  if (out.isEmpty()) return QStringLiteral("_");
  if (reserved.match(out).hasMatch()) out.prepend(u'_');
  return out;
}

// Tries in turn a hint with an extension, the last part of the source if it has one, the hint with
// the default's extension, and the default name. With the hint "Trip", a source ending in "/m/abc"
// and a default ending in ".jpg", the result is "Trip.jpg".
QString suggestedFileName(const QString& source, const QString& name, const QString& defaultName) {
  const QString hint = name.trimmed();
  if (!hint.isEmpty() && hasExtension(lastComponent(hint))) return sanitize(lastComponent(hint));
  const QString trimmedSource = source.trimmed();
  const QUrl url(trimmedSource);
  const QString path = url.isValid() && !url.scheme().isEmpty() && !url.path().isEmpty()
                           ? url.path(QUrl::FullyEncoded)
                           : trimmedSource.section(u'?', 0, 0);
  // The path is split before it is decoded, so an encoded slash does not act as a separator:
  // "a%2Fb.png" decodes to "a/b.png" and sanitize makes it "a_b.png".
  const QString encoded = lastComponent(path);
  QString component = QUrl::fromPercentEncoding(encoded.toUtf8());
  // A replacement character means the escapes were not UTF-8; the encoded spelling is then the
  // better name.
  if (component.contains(QChar::ReplacementCharacter)) component = encoded;
  if (!component.isEmpty() && hasExtension(component)) return sanitize(component);
  if (hint.isEmpty()) return defaultName;
  const QString ext = extensionOf(defaultName);
  return sanitize(hint + (ext.isEmpty() ? QStringLiteral(".jpg") : ext));
}

QString ensureExtension(const QString& name, const QByteArray& bytes, const QString& fallbackExtension) {
  if (hasExtension(name)) return name;
  // `min` is at least 2 in the calls below, which keeps the two index reads inside a short body.
  const auto startsWith = [&](unsigned char a, unsigned char b, int min) {
    return bytes.size() >= min && uchar(bytes[0]) == a && uchar(bytes[1]) == b;
  };
  if (startsWith(0xFF, 0xD8, 3)) return name + QStringLiteral(".jpg");
  if (startsWith(0x89, 0x50, 4)) return name + QStringLiteral(".png");
  if (startsWith(0x47, 0x49, 6)) return name + QStringLiteral(".gif");
  return name + (fallbackExtension.isEmpty() ? QStringLiteral(".jpg") : fallbackExtension);
}

// Numbers go before the extension: with "a.jpg" and "a (1).jpg" present the result is "a (2).jpg".
// The name is only found free, not reserved, so use it promptly.
QString uniqueFile(const QString& folder, const QString& name) {
  const QDir dir(folder);
  if (!QFileInfo::exists(dir.filePath(name))) return dir.filePath(name);
  const QString ext = extensionOf(name);
  const QString stem = name.left(name.size() - ext.size());
  for (int n = 1;; ++n) {
    const QString candidate = dir.filePath(QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(ext));
    if (!QFileInfo::exists(candidate)) return candidate;
  }
}

QCoro::Task<std::optional<QByteArray>> readBytes(QString source) {
  source = source.trimmed();
  if (source.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
      source.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
    // Web sources go through the shared fetcher, so its address check, size cap and cache apply to
    // saving as well.
    co_return co_await MediaFetcher::instance().fetch(source);
  }
  const QString path = MmsMediaUtils::localFilePath(source);
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) co_return std::nullopt;
  // An empty file yields empty bytes, not none, so callers test for both.
  co_return file.readAll();
}

namespace {

QCoro::Task<QString> saveMedia(QString name, QString source, QString folder, QString defaultName) {
  const std::optional<QByteArray> bytes = co_await readBytes(source);
  // Checked before the folder is settled, so media that cannot be read creates no folder.
  if (!bytes || bytes->isEmpty()) throw std::runtime_error(kNoMediaData);
  const QString target = co_await folderOrSaveFolder(folder);
  const QString fileName = ensureExtension(suggestedFileName(source, name, defaultName), *bytes, extensionOf(defaultName));
  co_return write(target, fileName, *bytes);
}

}  // namespace

QCoro::Task<QString> saveImage(QString name, QString source, QString folder) {
  co_return co_await saveMedia(name, source, folder, QString::fromLatin1(kImageDefaultName));
}

QCoro::Task<QString> saveVideo(QString name, QString source, QString folder) {
  co_return co_await saveMedia(name, source, folder, QString::fromLatin1(kVideoDefaultName));
}

QCoro::Task<QString> saveBytes(QByteArray bytes, QString defaultName, QString name, QString folder) {
  if (bytes.isEmpty()) throw std::runtime_error(kNoMediaData);
  const QString target = co_await folderOrSaveFolder(folder);
  QString base = name.trimmed().isEmpty() ? defaultName : lastComponent(name.trimmed());
  // A name ending in a slash has an empty last part, so the default is needed a second time.
  if (base.isEmpty()) base = defaultName;
  QString fallback = extensionOf(defaultName);
  // Used last: ensureExtension prefers an extension in the name, then one recognised from the
  // bytes.
  if (fallback.isEmpty()) fallback = QStringLiteral(".tif");
  co_return write(target, ensureExtension(sanitize(base), bytes, fallback), bytes);
}

QCoro::Task<QString> downloadVideo(QString name, QString url, std::function<void(double)> progress, QString folder) {
  const QString target = co_await folderOrSaveFolder(folder);
  // The name is fixed before any bytes arrive, so the extension comes from the names alone and not
  // from the content as in saveMedia.
  const QString path = uniqueFile(target, suggestedFileName(url, name, QString::fromLatin1(kVideoDefaultName)));
  const MediaFileDownload::Result result = co_await MediaFileDownload::toFile(url, path, std::move(progress));
  if (!result.ok) {
    logDebug(QStringLiteral("[Media] video download failed: ") + result.error);
    // A successful status with an empty body gets the same message as empty media elsewhere. This
    // depends on the exact error text "empty body" from MediaFileDownload; other details go to the
    // log only.
    throw std::runtime_error(result.status >= 200 && result.status <= 299 && result.error == QLatin1String("empty body")
                                 ? kNoMediaData
                                 : "Could not download the video");
  }
  co_return path;
}

}  // namespace tolvane::MediaSaveUtils

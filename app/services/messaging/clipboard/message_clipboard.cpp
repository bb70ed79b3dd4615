/*
 * Copies a message to the system clipboard, with its attachments as files. Each attachment is
 * first copied or downloaded into a private folder, then the paths are offered as file URLs and
 * read back to see whether they landed. If they did not, a marker text goes on the clipboard
 * instead. One process-wide record remembers the files, caption and marker, so that a later paste
 * can be matched to this copy; the next completed copy replaces or clears it.
 */
#include "services/messaging/clipboard/message_clipboard.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QGuiApplication>
#include <QMimeData>
#include <QSaveFile>
#include <QRegularExpression>
#include <QUrl>
#include <stdexcept>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

#include "core/clock.h"
#include "services/messaging/media/media_fetcher.h"
#include "services/messaging/media/mms_media_utils.h"

namespace tolvane {

namespace {

std::optional<MessageClipboard::PendingCopy>& pendingCopy() {
  static std::optional<MessageClipboard::PendingCopy> copy;
  return copy;
}

QString& folderOverride() {
  static QString folder;
  return folder;
}

MessageClipboard::FilePlacer& placerOverride() {
  static MessageClipboard::FilePlacer placer;
  return placer;
}

// Gives two spellings of one path the same text: links are resolved and case is dropped. A file
// that does not exist has no canonical path, so its absolute path is used.
QString norm(const QString& path) {
  QString p = path.trimmed();
  if (p.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) p = QUrl(p).toLocalFile();
  const QFileInfo info(p);
  const QString canonical = info.canonicalFilePath();
  return (canonical.isEmpty() ? info.absoluteFilePath() : canonical).toLower();
}

QString baseName(const QString& path) {
  QString p = path;
  // Lets a name with Windows separators be cut at its last part as well.
  p.replace(u'\\', u'/');
  return p.section(u'/', -1);
}

QString basenameFromSource(const QString& source) {
  const QUrl url(source);
  // The path stays encoded while it is split, so an encoded slash does not count as a separator.
  // For /m/a%20b.jpg?x=1 the result is "a b.jpg".
  QString segment = url.isValid() ? baseName(url.path(QUrl::FullyEncoded)) : QString();
  if (segment.isEmpty()) segment = baseName(source.section(u'?', 0, 0));
  const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
  // Escapes that are not valid UTF-8 decode to the replacement character; the encoded name is kept
  // then.
  return decoded.contains(QChar::ReplacementCharacter) ? segment : decoded;
}

// An extension of 1 to 7 characters after the dot; anything longer is no extension.
QString shortExtension(const QString& base) {
  const qsizetype dot = base.lastIndexOf(u'.');
  // A dot in first place marks a hidden file, not an extension. "photo.JPEG" gives ".jpeg";
  // "photo." gives none.
  if (dot > 0 && base.size() - dot >= 2 && base.size() - dot <= 8) return base.mid(dot).toLower();
  return {};
}

QString extensionFor(const QString& source, const QString& contentType) {
  // The extension in the source wins over the declared content type.
  if (const QString ext = shortExtension(basenameFromSource(source)); !ext.isEmpty()) return ext;
  static const QHash<QString, QString> byType{
      {"image/jpeg", ".jpg"},  {"image/jpg", ".jpg"},       {"image/png", ".png"},      {"image/gif", ".gif"},
      {"image/webp", ".webp"}, {"image/heic", ".heic"},     {"image/heif", ".heif"},    {"image/bmp", ".bmp"},
      {"image/x-ms-bmp", ".bmp"}, {"image/tiff", ".tiff"},  {"video/mp4", ".mp4"},      {"video/mpeg4", ".mp4"},
      {"video/quicktime", ".mov"}, {"video/webm", ".webm"}, {"audio/mpeg", ".mp3"},     {"audio/mp3", ".mp3"},
      {"audio/wav", ".wav"},   {"audio/x-wav", ".wav"},     {"audio/vnd.wave", ".wav"}, {"application/pdf", ".pdf"}};
  return byType.value(contentType.trimmed().toLower());
}

// Creates the folder when missing and makes sure it is this user's alone.
QDir openPrivateFolder() {
  const QString path = MessageClipboard::copyFolder();
  if (!QDir().mkpath(path)) throw std::runtime_error("Could not create the clipboard copy folder");
  const QFileInfo info(path);
#if defined(Q_OS_UNIX)
  // The default folder has a fixed name in the temp directory, which other users may share. A link
  // or another user's folder is therefore refused before its permissions are touched.
  if (info.isSymLink() || info.ownerId() != ::getuid()) throw std::runtime_error("The clipboard copy folder is not ours");
#endif
  if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
    throw std::runtime_error("Could not protect the clipboard copy folder");
  return QDir(path);
}

// The clipboard holds only paths, so copied files must outlive the copy for a later paste to work.
// They are removed by age, not when the next copy starts.
void pruneOldCopies(const QDir& dir) {
  const QDateTime cutoff = Clock::current().now().addSecs(-MessageClipboard::kKeepSeconds);
  for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
    if (entry.lastModified().toUTC() < cutoff) QFile::remove(entry.filePath());
  }
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
  // partial file under the target name.
  QSaveFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// Takes the attachment by value because the coroutine can suspend during the download. The folder
// is a reference and has to live until the task finishes, which the awaiting caller ensures.
QCoro::Task<std::optional<QString>> materializeOne(const QDir& dir, Json attachment) {
  const QString name = MmsMediaUtils::textOf(attachment, {"name", "file_name", "fileName"});
  const QString contentType = MmsMediaUtils::textOf(attachment, {"contentType", "content_type", "type"});
  const QString localPath = MmsMediaUtils::textOf(attachment, {"path"}).trimmed();
  const QString remote = MmsMediaUtils::resolveUrl(MmsMediaUtils::textOf(attachment, {"url", "file_url"}));
  // Microseconds; the sequence keeps two files of one millisecond apart.
  static qint64 sequence = 0;
  const qint64 stamp = Clock::current().now().toMSecsSinceEpoch() * 1000 + (sequence++ % 1000);
  // The stamp is filled in before the name, so a percent sequence inside the name is not taken for
  // a placeholder.
  const QString target = dir.filePath(QStringLiteral("%1_%2").arg(stamp).arg(
      MessageClipboard::fileName(name, remote.isEmpty() ? localPath : remote, contentType)));
  const QString local = MmsMediaUtils::localFilePath(localPath);
  // QFile::copy does not overwrite, which is why the target needs a unique prefix. If the local
  // copy fails, the download is still tried.
  if (!local.isEmpty() && QFileInfo(local).isFile() && QFile::copy(local, target)) co_return target;
  if (remote.startsWith(QLatin1String("http://")) || remote.startsWith(QLatin1String("https://"))) {
    const std::optional<QByteArray> bytes = co_await MediaFetcher::instance().fetch(remote);
    if (bytes && !bytes->isEmpty() && writeFile(target, *bytes)) co_return target;
  }
  co_return std::nullopt;
}

bool placeFiles(const QStringList& files) {
  // A set placer replaces the system clipboard entirely, including the read-back check.
  if (placerOverride()) return placerOverride()(files);
  QList<QUrl> urls;
  for (const QString& file : files) urls << QUrl::fromLocalFile(file);
  auto* data = new QMimeData();
  data->setUrls(urls);
  // The clipboard takes ownership of the data, so it is not deleted here.
  QGuiApplication::clipboard()->setMimeData(data);
  const QMimeData* back = QGuiApplication::clipboard()->mimeData();
  if (!back) return false;
  QStringList landed;
  for (const QUrl& url : back->urls()) {
    if (url.isLocalFile()) landed << norm(url.toLocalFile());
  }
  // One file found again is enough to count the copy as placed.
  return std::any_of(files.begin(), files.end(), [&](const QString& f) { return landed.contains(norm(f)); });
}

bool putText(const QString& text) {
  QGuiApplication::clipboard()->setText(text);
  // Reading back shows whether the text was really accepted.
  return QGuiApplication::clipboard()->text() == text;
}

}  // namespace

QString MessageClipboard::copyFolder() {
  if (!folderOverride().isEmpty()) return folderOverride();
  return QDir(QDir::tempPath()).filePath(QString::fromLatin1(kFolderName));
}

void MessageClipboard::setCopyFolderForTesting(const QString& folder) { folderOverride() = folder; }
void MessageClipboard::setFilePlacerForTesting(FilePlacer placer) { placerOverride() = std::move(placer); }
void MessageClipboard::clearPendingForTesting() { pendingCopy().reset(); }

std::optional<MessageClipboard::PendingCopy> MessageClipboard::pending() { return pendingCopy(); }

// Tries the given name, then the source's last segment, then "file". Forbidden characters are
// replaced before the extension is checked: "a:b" with type image/png and no source becomes
// "a_b.png".
QString MessageClipboard::fileName(const QString& name, const QString& source, const QString& contentType) {
  QString base = baseName(name.trimmed());
  if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..")) base = basenameFromSource(source);
  if (base.isEmpty()) base = QStringLiteral("file");
  static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1F]"));
  base.replace(forbidden, QStringLiteral("_"));
  if (!shortExtension(base).isEmpty()) return base;
  return base + extensionFor(source, contentType);
}

QCoro::Task<bool> MessageClipboard::copyMessage(std::vector<Json> attachments, QString text) {
  if (attachments.empty()) {
    // Drops the previous record, so its caption cannot be attached to a later paste.
    pendingCopy().reset();
    co_return putText(text);
  }
  const QDir dir = openPrivateFolder();
  pruneOldCopies(dir);
  QStringList files;
  for (const Json& attachment : attachments) {
    // An attachment that cannot be obtained is skipped, and the copy goes on with the rest.
    if (auto file = co_await materializeOne(dir, attachment)) files << *file;
  }
  // The caption is still put on the clipboard, but the result is false because no attachment was
  // copied.
  if (files.isEmpty()) {
    pendingCopy().reset();
    putText(text);
    co_return false;
  }
  const bool placed = placeFiles(files);
  // Starts with U+2063, an invisible separator, which keeps the marker distinct from the plain
  // message text.
  const QString marker = QStringLiteral("\u2063tolvane-file:") + text;
  // Stored before the marker is put on the clipboard, so a reader of the marker finds the record.
  pendingCopy() = PendingCopy{files, text, marker, placed};
  if (!placed) co_return putText(marker);
  co_return true;
}

// Follows the order used when copying: an existing local file comes first, and only an http or
// https address counts as a download.
bool MessageClipboard::needsDownload(const std::vector<Json>& attachments) {
  for (const Json& attachment : attachments) {
    const QString local = MmsMediaUtils::localFilePath(MmsMediaUtils::textOf(attachment, {"path"}));
    if (!local.isEmpty() && QFileInfo::exists(local)) continue;
    const QString remote = MmsMediaUtils::resolveUrl(MmsMediaUtils::textOf(attachment, {"url", "file_url"}));
    if (remote.startsWith(QLatin1String("http://")) || remote.startsWith(QLatin1String("https://"))) return true;
  }
  return false;
}

std::optional<MessageClipboard::PendingCopy> MessageClipboard::pendingForMarker(const QString& text) {
  const auto& copy = pendingCopy();
  // When the files themselves were placed there is no marker to resolve, so only the fallback case
  // returns a record.
  if (!copy || copy->filesPlaced || text != copy->marker || copy->files.isEmpty()) return std::nullopt;
  return copy;
}

std::optional<QString> MessageClipboard::captionForFiles(const QStringList& paths) {
  const auto& copy = pendingCopy();
  if (!copy || copy->caption.trimmed().isEmpty()) return std::nullopt;
  QStringList mine;
  for (const QString& file : copy->files) mine << norm(file);
  for (const QString& path : paths) {
    // One matching path is enough, even if other files are pasted with it.
    if (mine.contains(norm(path))) return copy->caption;
  }
  return std::nullopt;
}

bool MessageClipboard::shouldIgnoreClipboardText(const QString& text) {
  const auto& copy = pendingCopy();
  // The text must equal the marker exactly; anything added to it makes it ordinary text.
  return copy && !copy->filesPlaced && text == copy->marker;
}

}  // namespace tolvane

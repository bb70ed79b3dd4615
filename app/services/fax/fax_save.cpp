/*
 * Saves bytes as a new file in a folder, creating the folder first when needed. The requested name
 * is cut to its last path component, has forbidden characters replaced, receives an extension if
 * it has none and is then numbered until it is free. That order matters, because the search for a
 * free name must see the name exactly as it will be written.
 */
#include "services/fax/fax_save.h"

#include "core/locales/translate.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

namespace tolvane {
namespace {

// Characters no file name on any desktop may hold; the name stays readable.
QString cleaned(QString name) {
  for (QChar& c : name)
    if (QStringLiteral("<>:\"/\\|?*").contains(c) || c.unicode() < 0x20) c = u'_';
  return name;
}

// A name that has an extension keeps it, whatever the bytes are. Otherwise the first bytes choose:
// FF D8 gives .jpg, 89 50 .png, "GI" .gif, and other content the fallback.
QString withExtension(const QString& name, const QByteArray& bytes, const QString& fallbackExtension) {
  if (!QFileInfo(name).suffix().isEmpty()) return name;
  if (bytes.size() >= 3 && bytes.startsWith("\xFF\xD8")) return name + QStringLiteral(".jpg");
  if (bytes.size() >= 4 && bytes.startsWith("\x89\x50")) return name + QStringLiteral(".png");
  if (bytes.size() >= 6 && bytes.startsWith("GI")) return name + QStringLiteral(".gif");
  return name + (fallbackExtension.isEmpty() ? QStringLiteral(".tif") : u'.' + fallbackExtension);
}

QString uniquePath(const QDir& folder, const QString& name) {
  if (!folder.exists(name)) return folder.filePath(name);
  const QFileInfo info(name);
  // suffix() is the part after the last dot, without the dot, hence the extra 1: "a.tar.gz" splits
  // into "a.tar" and ".gz".
  const QString base = info.suffix().isEmpty() ? name : name.left(name.size() - info.suffix().size() - 1);
  const QString extension = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
  for (int i = 1;; ++i) {
    const QString candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(i).arg(extension);
    if (!folder.exists(candidate)) return folder.filePath(candidate);
  }
}

}  // namespace

QString saveBytesInFolder(const QString& folder, const QByteArray& bytes, const QString& name,
                          const QString& defaultName) {
  if (bytes.isEmpty()) throw std::runtime_error(translate(QStringLiteral("Could not read media data")).toStdString());
  QDir dir(folder);
  if (!dir.mkpath(QStringLiteral(".")))
    throw std::runtime_error(QStringLiteral("Cannot create %1").arg(folder).toStdString());
  // Drops any directory part, so "a/b.tif" is saved as "b.tif" inside `folder`.
  QString base = QFileInfo(name.trimmed()).fileName();
  if (base.isEmpty() || base == QLatin1String("..") || base == QLatin1String(".")) base = defaultName;
  const QString finalName = withExtension(cleaned(base), bytes, QFileInfo(defaultName).suffix());
  const QString path = uniquePath(dir, finalName);
  // QSaveFile writes to a temporary file that commit() moves into place, so a failed write leaves
  // no partial file under `path`.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()).toStdString());
  return path;
}

}  // namespace tolvane

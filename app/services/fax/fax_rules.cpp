/*
 * Builds and checks the list of documents to be faxed, formats their sizes and normalizes a typed
 * fax number. A size is read from disk when withLocalFiles adds the path; validateFaxFiles judges
 * by that stored size and goes to the disk only to see that the file is there. Refusals come back
 * as translated text, and nullopt means accepted.
 */
#include "services/fax/fax_rules.h"

#include "core/locales/translate.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace tolvane {
namespace {

QString tr(const char* key) { return translate(QString::fromLatin1(key)); }

// Takes the text after the last dot. A name without a dot gives an empty string, which is not in
// the extension list and so is refused.
QString lowerExtensionOf(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// Halves round up, so 1,048,575 bytes read "1024 KB".
QString roundedTo(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return QString::number(std::floor(value * scale + 0.5) / scale, 'f', decimals);
}

}  // namespace

const QStringList& faxFileExtensions() {
  static const QStringList extensions = {QStringLiteral("pdf"),  QStringLiteral("png"),  QStringLiteral("jpg"),
                                         QStringLiteral("jpeg"), QStringLiteral("gif"),  QStringLiteral("webp"),
                                         QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("avif")};
  return extensions;
}

QList<FaxLocalFile> withLocalFiles(QList<FaxLocalFile> files, const QStringList& paths) {
  for (const QString& path : paths) {
    const QFileInfo info(path);
    // A path that does not exist is still listed, with size 0; validateFaxFiles refuses it later.
    files << FaxLocalFile{path, info.fileName(), info.size()};
  }
  return files;
}

std::optional<QString> validateFaxFiles(const QList<FaxLocalFile>& files) {
  if (files.isEmpty()) return tr("needFaxFile");
  if (files.size() > kMaxFaxFiles) return tr("tooManyFaxFiles");
  for (const FaxLocalFile& file : files) {
    if (!faxFileExtensions().contains(lowerExtensionOf(file.name))) return tr("unsupportedFaxFile");
    if (file.size > kMaxFaxFileBytes) return tr("faxFileTooLarge");
    // isFile also refuses a directory whose name ends in an accepted extension.
    if (file.path.isEmpty() || !QFileInfo(file.path).isFile()) return tr("couldNotOpenFax");
  }
  return std::nullopt;
}

QString formatFaxFileSize(qint64 bytes) {
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
  // The unit is chosen before rounding: 1,536 bytes are 1.5 KB and read "2 KB".
  if (bytes < 1024 * 1024) return roundedTo(bytes / 1024.0, 0) + QStringLiteral(" KB");
  return roundedTo(bytes / (1024.0 * 1024.0), 1) + QStringLiteral(" MB");
}

std::optional<QString> normalizeFaxNumber(const QString& typed) {
  // Without the Unicode option \s would match ASCII blanks only, and a pasted no-break space would
  // get the number refused.
  static const QRegularExpression separators(QStringLiteral("[\\s\\-()]"), QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression number(QStringLiteral("^\\+[0-9]{7,15}$"));
  QString compact = typed;
  compact.remove(separators);
  if (!number.match(compact).hasMatch()) return std::nullopt;
  return compact;
}

}  // namespace tolvane

#pragma once

// Which documents may be sent as a fax, how their sizes read, and how a typed fax number is accepted.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane {

// A document chosen for sending; `name` is also the name it is uploaded under.
struct FaxLocalFile {
  QString path;
  QString name;
  qint64 size = 0;

  bool operator==(const FaxLocalFile&) const = default;
};

inline constexpr int kMaxFaxFiles = 5;
inline constexpr qint64 kMaxFaxFileBytes = 10 * 1024 * 1024;

// The extensions a fax document may have, lower case, in the order the file picker lists them.
const QStringList& faxFileExtensions();

// `files` followed by the documents at `paths`, each under its file name with its size on disk.
QList<FaxLocalFile> withLocalFiles(QList<FaxLocalFile> files, const QStringList& paths);

// None when the list may be sent, else the translated reason of the first refusal: an empty list, too many
// files, then per file in order an unsupported extension, a file too large, a file that is not there.
std::optional<QString> validateFaxFiles(const QList<FaxLocalFile>& files);

// "512 B", "34 KB", "2.5 MB".
QString formatFaxFileSize(qint64 bytes);

// "+" and 7 to 15 digits once blanks, hyphens and brackets are removed; none otherwise (nothing is added:
// a number without "+" is refused).
std::optional<QString> normalizeFaxNumber(const QString& typed);

}  // namespace tolvane

#pragma once

// Writing a fax file the user saves into a folder: under a cleaned form of the name it was given, with an
// extension, and never over a file already there ("scan.tif" becomes "scan (1).tif").

#include <QByteArray>
#include <QString>

namespace tolvane {

// The saved file's path. Throws std::runtime_error for empty bytes or a folder that cannot be written.
QString saveBytesInFolder(const QString& folder, const QByteArray& bytes, const QString& name,
                          const QString& defaultName = QStringLiteral("fax.tif"));

}  // namespace tolvane

#pragma once

// How a downloaded fax file is read: whether it is a TIFF, whether the body is the server's JSON error in
// place of the file, and what the file is called.

#include "models/date_time.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tolvane {

// A little- or big-endian TIFF (or BigTIFF) header.
bool isFaxTiff(const QByteArray& bytes);

// The server's error text when the body is a JSON error reply rather than the file; none when the body is
// to be taken as the file (a TIFF, or anything that does not start like JSON). A blank body, or JSON
// without a usable "message", reads "Couldn't open this fax".
std::optional<QString> faxJsonErrorMessage(const QByteArray& bytes);

// The file name a Content-Disposition value gives: the encoded name (filename*=, percent-decoded), else the
// quoted name, else the plain one. A rule whose name does not decode, or is no plain file name (a path,
// "..", control characters), gives way to the next; none when no rule gives a name.
std::optional<QString> faxFileNameFromDisposition(const QString& header);

// "fax-<digits of the peer, or file>-YYYY-MM-DD.tif", dated in local time (today without `createdAt`).
QString fallbackFaxFileName(const QString& peer, const std::optional<DateTime>& createdAt);

}  // namespace tolvane

#pragma once

#include <QString>

namespace tolvane {

// The address of a stored media path on the media origin: exactly one "/" between the two, whether the
// origin ends in "/" or the path begins with one. An empty path gives the empty text.
QString joinMediaUrl(const QString& origin, const QString& path);

}  // namespace tolvane

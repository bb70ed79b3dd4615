#pragma once

// The application's own PNG pictures (":/assets/...") read with libpng directly. Qt's image reader, asked for
// any picture, first lists and opens every image plug-in installed to learn the formats they claim, which cost
// the splash's background about a millisecond before the first frame. The result is what Qt's reader gives:
// 8 bits a channel, palettes and grey expanded. A picture with colour-space chunks (gamma, chromaticities, a
// profile) is not read here: Qt's reader gives it a colour space of its own.

#include <QImage>
#include <QSize>
#include <QString>

namespace tolvane::asset_png {

// The size in the file's header; invalid when `path` is no PNG that can be opened.
QSize size(const QString& path);

// The picture, ARGB32 (RGB32 when the file has no alpha); null when it is no readable PNG or carries
// colour-space chunks.
QImage read(const QString& path);

}  // namespace tolvane::asset_png

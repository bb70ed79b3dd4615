#pragma once

// libtiff, opened on the first fax that is read. With the image codecs it brings (JPEG, WebP, LERC, JBIG,
// deflate) it would otherwise load with the program, before the first frame, for a page most sessions never
// open.

#include <tiffio.h>

#include <QString>

namespace tolvane {

struct TiffRuntime {
  decltype(&TIFFOpenOptionsAlloc) openOptionsAlloc = nullptr;
  decltype(&TIFFOpenOptionsFree) openOptionsFree = nullptr;
  decltype(&TIFFOpenOptionsSetMaxSingleMemAlloc) openOptionsSetMaxSingleMemAlloc = nullptr;
  decltype(&TIFFOpenOptionsSetErrorHandlerExtR) openOptionsSetErrorHandlerExtR = nullptr;
  decltype(&TIFFOpenOptionsSetWarningHandlerExtR) openOptionsSetWarningHandlerExtR = nullptr;
  decltype(&TIFFClientOpenExt) clientOpenExt = nullptr;
  decltype(&TIFFClose) close = nullptr;
  decltype(&TIFFGetField) getField = nullptr;
  decltype(&TIFFGetFieldDefaulted) getFieldDefaulted = nullptr;
  decltype(&TIFFIsTiled) isTiled = nullptr;
  decltype(&TIFFNumberOfDirectories) numberOfDirectories = nullptr;
  decltype(&TIFFSetDirectory) setDirectory = nullptr;
  decltype(&TIFFScanlineSize) scanlineSize = nullptr;
  decltype(&TIFFReadEncodedStrip) readEncodedStrip = nullptr;
  decltype(&TIFFRGBAImageOK) rgbaImageOk = nullptr;
  decltype(&TIFFReadRGBAImageOriented) readRgbaImageOriented = nullptr;
};

// The library's entry points, opened once for the process (safe from any thread); null when it cannot be
// opened or lacks one of them, with the reason in `error`.
const TiffRuntime* tiffRuntime(QString* error = nullptr);

}  // namespace tolvane

/*
 * Loads libtiff at run time and fills a table of its functions, looked up by symbol name. The
 * first call to tiffRuntime does the work and the outcome is kept for the process, failure
 * included, so a library that was missing then is not looked for again. The table is handed out
 * only when every listed symbol was found.
 */
#include "services/fax/tiff_runtime.h"

#include <QLibrary>

namespace tolvane {
namespace {

// `runtime` can be partly filled while `ok` is false, so `ok` must be checked before it is used.
struct Loaded {
  TiffRuntime runtime;
  QString error;
  bool ok = false;
};

// F is deduced from the slot, so the cast takes the type libtiff's header declares; the lookup
// itself goes by name only.
template <typename F>
bool bind(QLibrary& library, const char* name, F& slot, QString& error) {
  slot = reinterpret_cast<F>(library.resolve(name));
  if (!slot) error = QStringLiteral("%1 has no %2").arg(library.fileName(), QLatin1String(name));
  return slot != nullptr;
}

Loaded load() {
  Loaded loaded;
  // The library the build compiled against, by its ABI name.
  static QLibrary library(QStringLiteral(TOLVANE_TIFF_LIBRARY));
  if (!library.load()) {
    loaded.error = library.errorString();
    return loaded;
  }
  TiffRuntime& r = loaded.runtime;
  QString& e = loaded.error;
  // The chain stops at the first missing symbol, and `error` names that one. A field added to
  // TiffRuntime needs its own bind here, or it stays null while `ok` is true.
  loaded.ok = bind(library, "TIFFOpenOptionsAlloc", r.openOptionsAlloc, e) &&
              bind(library, "TIFFOpenOptionsFree", r.openOptionsFree, e) &&
              bind(library, "TIFFOpenOptionsSetMaxSingleMemAlloc", r.openOptionsSetMaxSingleMemAlloc, e) &&
              bind(library, "TIFFOpenOptionsSetErrorHandlerExtR", r.openOptionsSetErrorHandlerExtR, e) &&
              bind(library, "TIFFOpenOptionsSetWarningHandlerExtR", r.openOptionsSetWarningHandlerExtR, e) &&
              bind(library, "TIFFClientOpenExt", r.clientOpenExt, e) && bind(library, "TIFFClose", r.close, e) &&
              bind(library, "TIFFGetField", r.getField, e) &&
              bind(library, "TIFFGetFieldDefaulted", r.getFieldDefaulted, e) &&
              bind(library, "TIFFIsTiled", r.isTiled, e) &&
              bind(library, "TIFFNumberOfDirectories", r.numberOfDirectories, e) &&
              bind(library, "TIFFSetDirectory", r.setDirectory, e) &&
              bind(library, "TIFFScanlineSize", r.scanlineSize, e) &&
              bind(library, "TIFFReadEncodedStrip", r.readEncodedStrip, e) &&
              bind(library, "TIFFRGBAImageOK", r.rgbaImageOk, e) &&
              bind(library, "TIFFReadRGBAImageOriented", r.readRgbaImageOriented, e);
  return loaded;
}

}  // namespace

const TiffRuntime* tiffRuntime(QString* error) {
  static const Loaded loaded = load();
  if (!loaded.ok && error) *error = loaded.error;
  return loaded.ok ? &loaded.runtime : nullptr;
}

}  // namespace tolvane

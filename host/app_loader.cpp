#include "host/app_loader.h"

namespace tolvane::host {

AppLoader::AppLoader(const QString& programDir) : library_(programDir + QStringLiteral("/data/app.so")) {}

bool AppLoader::load() {
  if (!library_.load()) {
    error_ = library_.errorString();
    return false;
  }
  entry_ = reinterpret_cast<AppEntryPoint>(library_.resolve(kEntryPointSymbol));
  if (!entry_) {
    error_ = QStringLiteral("%1 has no entry point %2").arg(library_.fileName(), QLatin1String(kEntryPointSymbol));
    return false;
  }
  return true;
}

}  // namespace tolvane::host

#pragma once

#include "host/api/host_context.h"

#include <QLibrary>
#include <QString>

namespace tolvane::host {

// Loads the application library from the `data` folder beside the program and finds its entry point.
class AppLoader {
 public:
  explicit AppLoader(const QString& programDir);
  bool load();
  AppEntryPoint entryPoint() const { return entry_; }
  QString errorString() const { return error_; }
  QString libraryPath() const { return library_.fileName(); }

 private:
  QLibrary library_;
  AppEntryPoint entry_ = nullptr;
  QString error_;
};

}  // namespace tolvane::host

#include "host/host_window.h"

#include <QVBoxLayout>

namespace tolvane::host {

HostWindow::HostWindow(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Tolvane"));
  setObjectName(QStringLiteral("TolvaneHostWindow"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

void HostWindow::bringToFront() {
  if (isMinimized())
    showNormal();
  else
    show();
  raise();
  activateWindow();
}

}  // namespace tolvane::host

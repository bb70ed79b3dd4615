#pragma once

#include <QWidget>

namespace tolvane::host {

// The one top-level window of the host. It stays hidden until the application reports its first drawn
// frame, so the user never sees an empty window.
class HostWindow : public QWidget {
  Q_OBJECT
 public:
  explicit HostWindow(QWidget* parent = nullptr);

  // Restores a minimised window, shows a hidden one and brings it to the front.
  void bringToFront();
};

}  // namespace tolvane::host

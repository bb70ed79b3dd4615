#pragma once

// The "/recording" page: the shell's app bar over the call recordings list.

#include <QWidget>

namespace tolvane {

class RecordingController;

class RecordingScreen : public QWidget {
  Q_OBJECT
 public:
  explicit RecordingScreen(RecordingController& controller, QWidget* parent = nullptr);
};

}  // namespace tolvane

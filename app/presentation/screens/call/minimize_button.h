#pragma once

// The "Back" arrow of the call page: it leaves the page while the call goes on.

class QPushButton;
class QWidget;

namespace tolvane {

class CallController;

QPushButton* makeMinimizeButton(CallController& controller, QWidget* parent);

}  // namespace tolvane

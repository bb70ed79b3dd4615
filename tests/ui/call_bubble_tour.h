#pragma once

// The call bubble window in the states worth looking at: a ringing call, the running call, and the running
// call with its controls unfolded under the pointer and a second caller waiting.

#include <QString>
#include <functional>

class QWidget;

namespace tolvane::test {

void tourCallBubble(const std::function<void(const QString& stop, QWidget& window)>& visit);

}  // namespace tolvane::test

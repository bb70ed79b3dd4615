#pragma once

// Message bubbles of every kind on the conversation background (incoming text in a group, a link with its
// preview card, a picture being sent, a file, a failed message), then the image preview over the window.

#include <functional>

class QWidget;

namespace tolvane::test {

void tourMessageBubbles(QWidget& window, const std::function<void(const char* stop)>& stop);

}  // namespace tolvane::test

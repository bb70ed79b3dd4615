#pragma once

// The desktop's pull to refresh: a wheel turned upwards while a list is already at its top.

#include <functional>

class QScrollArea;

namespace tolvane {

// Calls `onPull` for every such wheel turn over `scroll`'s viewport, for as long as the viewport lives.
void onPullPastTop(QScrollArea* scroll, std::function<void()> onPull);

}  // namespace tolvane

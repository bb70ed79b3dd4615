#pragma once

// The audio settings in the states worth looking at: the section with its device cards, the device picker,
// and the microphone test card idle, starting, recording, ready, playing and during a call. Runs inside the
// screen tour's window, over a scripted recorder and host channel.

#include <QtGlobal>

#include <functional>

class QWidget;

namespace tolvane::test {

// `settle` runs queued work; `advance` lets virtual time pass; `stop` draws the window under the given name.
void tourAudioSettings(QWidget& window, const std::function<void()>& settle, const std::function<void(qint64)>& advance,
                       const std::function<void(const char* name)>& stop);

}  // namespace tolvane::test

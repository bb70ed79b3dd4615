#pragma once

// JSON text of any size read without holding the event loop for long: a long text is read piece by piece,
// one step of at most about kJsonStepBytes per turn of the loop, so a list reply of megabytes lets the window
// repaint and the input through while it is read. The value is the one Json::parse gives for the same text.

#include <QByteArray>
#include <QCoro/QCoroTask>

#include "core/json.h"

namespace tolvane {

inline constexpr qsizetype kJsonStepBytes = 256 * 1024;

// The parsed value, or a discarded value (is_discarded) when the text is not one JSON value.
QCoro::Task<Json> parseJsonInSteps(QByteArray text);

// Turns of the event loop that parses have handed back so far (for tests).
qint64 jsonStepsTaken();

}  // namespace tolvane

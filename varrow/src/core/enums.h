#pragma once

#include <QString>

namespace varrow {

enum class Direction { outgoing, incoming };
enum class Originator { local, remote, system };

// "Direction.outgoing", "Originator.remote": the forms written into log lines.
QString toString(Direction direction);
QString toString(Originator originator);

}  // namespace varrow

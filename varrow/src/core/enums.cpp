/*
 * Maps direction and originator values to constant strings that include the type name.
 */
#include "varrow/core/enums.h"

namespace varrow {

QString toString(Direction direction) {
  return direction == Direction::outgoing ? QStringLiteral("Direction.outgoing") : QStringLiteral("Direction.incoming");
}

QString toString(Originator originator) {
  switch (originator) {
    case Originator::local: return QStringLiteral("Originator.local");
    case Originator::remote: return QStringLiteral("Originator.remote");
    case Originator::system: return QStringLiteral("Originator.system");
  }
  // Reached only by a value outside the three enumerators; the result is a null string.
  return {};
}

}  // namespace varrow

/*
 * Turns a count into badge text: 99 stays "99", 100 gives "99+".
 */
#include "presentation/widgets/badge_text.h"

namespace tolvane {

QString navBadgeText(int count) {
  return count < 100 ? QString::number(count) : QStringLiteral("99+");
}

}  // namespace tolvane

/*
 * Keeps one process-wide animation switch, initially on; while off, every requested duration
 * becomes 0.
 */
#include "presentation/navigation/motion.h"

namespace tolvane::motion {
namespace {
bool& flag() {
  static bool on = true;
  return on;
}
}  // namespace

bool enabled() {
  return flag();
}
void setEnabled(bool on) {
  flag() = on;
}
int duration(int ms) {
  return flag() ? ms : 0;
}

}  // namespace tolvane::motion

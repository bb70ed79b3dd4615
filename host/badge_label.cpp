#include "host/badge_label.h"

namespace tolvane::host {

std::string badgeLabel(std::int64_t count) {
  if (count <= 0) return {};
  return count > 99 ? "99+" : std::to_string(count);
}

}  // namespace tolvane::host

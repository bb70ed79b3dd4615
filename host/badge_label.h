#pragma once

// The text on the unread badge, shared by every host (Qt-free, so the Windows host's units use it too).

#include <cstdint>
#include <string>

namespace tolvane::host {

// The count for 1 to 99, "99+" from 100 on; empty without a badge (0 or less). The count is taken whole in
// 64 bits: 2^32 + 2 is a large count, not 2.
std::string badgeLabel(std::int64_t count);

}  // namespace tolvane::host

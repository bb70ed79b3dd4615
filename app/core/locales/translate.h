#pragma once

#include <QString>

namespace tolvane {

// The user text for `key` from the English table; a key the table lacks is returned unchanged.
QString translate(const QString& key);

}  // namespace tolvane

#include "core/locales/translate.h"

namespace tolvane {

// Until the table lands every key is its own English text.
QString translate(const QString& key) { return key; }

}  // namespace tolvane

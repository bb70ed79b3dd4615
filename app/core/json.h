#pragma once

// The one JSON type of the application: keeps member order (stored files and payloads keep theirs) and tells
// integers from reals.

#include <QString>
#include <nlohmann/json.hpp>

namespace tolvane {

using Json = nlohmann::ordered_json;

// A value's compact JSON text, for logs and stored files.
inline QString jsonText(const Json& value) {
  return QString::fromStdString(value.dump());
}

}  // namespace tolvane

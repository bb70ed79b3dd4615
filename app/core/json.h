#pragma once

// The one JSON type of the application: keeps member order (stored files and payloads keep theirs) and tells
// integers from reals.

#include <nlohmann/json.hpp>

namespace tolvane {

using Json = nlohmann::ordered_json;

}  // namespace tolvane

#pragma once

#include <QString>

#include <optional>

namespace tolvane {

// The text a failed call start shows: protocol details and status codes mean nothing to the user and read
// as "Call Ended"; the engine's own plain-language refusals pass unchanged.
QString friendlyDialFailureMessage(const std::optional<QString>& message);

}  // namespace tolvane

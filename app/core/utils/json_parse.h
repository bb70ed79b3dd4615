#pragma once

#include <QtGlobal>
#include <optional>
#include <string_view>

#include "core/json.h"

namespace tolvane {

// Lenient whole-number reading of a JSON value: an integer as it is, any other number truncated toward
// zero, a text trimmed and parsed as a decimal integer with an optional sign or as a "0x" hexadecimal
// number. Everything else, and a value that does not fit 64 bits, gives none.
std::optional<qint64> parseJsonInt(const Json& value);

// The text part of that rule, for callers that hold a text rather than a JSON value.
std::optional<qint64> parseIntText(std::string_view text);

}  // namespace tolvane

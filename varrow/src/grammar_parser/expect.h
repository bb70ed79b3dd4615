#pragma once

// Expectation lists shared by several rule files.

#include "varrow/grammar_parser/grammar_parser.h"

namespace varrow::expect {

inline constexpr const char* kUnnamed[] = {nullptr};
// What a token may begin with, in character-code order.
inline constexpr const char* kToken[] = {"!", "%", "'", "*", "+", "-", ".", "_", "`", "alphanum", "~"};
inline constexpr const char* kTokenNoDot[] = {"!", "%", "'", "*", "+", "-", "_", "`", "alphanum", "~"};
inline constexpr const char* kWsp[] = {"'\\t'", "' '"};

}  // namespace varrow::expect

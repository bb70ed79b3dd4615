#pragma once

// Expectation lists shared by several rule files.

#include "varrow/grammar_parser/grammar_parser.h"

namespace varrow::expect {

inline constexpr const char* kUnnamed[] = {nullptr};
// What a token may begin with, in character-code order.
inline constexpr const char* kToken[] = {"!", "%", "'", "*", "+", "-", ".", "_", "`", "alphanum", "~"};
inline constexpr const char* kTokenNoDot[] = {"!", "%", "'", "*", "+", "-", "_", "`", "alphanum", "~"};
inline constexpr const char* kWsp[] = {"'\\t'", "' '"};
inline constexpr const char* kSp[] = {"' '"};
inline constexpr const char* kDigit[] = {"DIGIT"};
inline constexpr const char* kAlphanum[] = {"alphanum"};
inline constexpr const char* kWord[] = {"word"};
inline constexpr const char* kSlash[] = {"/"};
inline constexpr const char* kQuoted[] = {"\""};
inline constexpr const char* kNameAddr[] = {"<"};
inline constexpr const char* kEventType[] = {"event_type"};

}  // namespace varrow::expect

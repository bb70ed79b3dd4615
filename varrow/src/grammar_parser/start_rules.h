#pragma once

// The table from start-rule name to rule function.

#include <string_view>

#include "varrow/grammar_parser/grammar_parser.h"

namespace varrow {

struct StartRule {
  std::string_view name;
  Value (GrammarParser::*fn)();
};

// The rule of that name (compared exactly), or null.
const StartRule* findStartRule(std::string_view name);

}  // namespace varrow

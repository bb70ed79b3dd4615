#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "varrow/grammar_parser/grammar_parser.h"

namespace varrow::test {

// The outcome of one parse, kept after the parser is gone.
struct Outcome {
  Value value;
  bool success = false;
  int cursor = 0;
  std::vector<GrammarParserError> errors;
  std::shared_ptr<ParsedData> data;
};

inline Outcome run(std::string_view rule, std::string_view text) {
  GrammarParser p;
  Outcome r;
  r.value = p.parse(text, rule);
  r.success = p.success;
  r.cursor = p.cursor();
  r.errors = p.errors();
  r.data = p.parsedDataPtr();
  return r;
}

// One row of a table: the rule, the input, whether it matches, how many bytes it takes, and the value's
// readable form (empty: not checked).
struct RuleCase {
  std::string rule;
  std::string input;
  bool matches;
  int consumed;
  std::string value;
};

inline std::string describe(const RuleCase& c) {
  std::string shown;
  for (unsigned char ch : c.input) {
    if (ch < 0x20 || ch >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", ch);
      shown += buf;
    } else {
      shown += static_cast<char>(ch);
    }
  }
  return c.rule + " on \"" + shown + "\"";
}

}  // namespace varrow::test

// Random and mutated bytes from every start rule: nothing may crash, leak, loop or read out of bounds.
// The first byte picks the start rule; the rest is the text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "grammar_parser/grammar_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& names = varrow::GrammarParser::startRuleNames();
  const std::string_view rule = names[data[0] % names.size()];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  varrow::GrammarParser parser;
  varrow::Value value = parser.parse(text, rule);
  (void)value.debugString();
  (void)parser.errors();
  return 0;
}

// Random and mutated bytes from every start rule and through the message parser and its sanity checks:
// nothing may crash, leak, loop or read out of bounds. The first byte picks the start rule (or, past the
// last rule, the whole-message path); the rest is the text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "varrow/core/logger.h"
#include "varrow/grammar_parser/grammar_parser.h"
#include "varrow/message/message_parser.h"
#include "varrow/message/sanity_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const bool quiet = [] {
    varrow::logger().setSink([](const varrow::LogEvent&) {});
    return true;
  }();
  (void)quiet;
  const auto& names = varrow::GrammarParser::startRuleNames();
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] >= names.size()) {
    if (auto message = varrow::parseMessage(text, nullptr)) {
      varrow::sanityCheck(*message, nullptr, nullptr);
      for (const char* header : {"Subscription-State", "Allow-Events", "Supported", "Require", "Expires", "Reason"})
        message->parseHeader(header);
    }
    return 0;
  }
  const std::string_view rule = names[data[0]];
  varrow::GrammarParser parser;
  varrow::Value value = parser.parse(text, rule);
  (void)value.debugString();
  (void)parser.errors();
  return 0;
}

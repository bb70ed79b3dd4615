/*
 * Runs the grammar parser on a text and turns failure into one uniform result. Both parse
 * overloads test the parser's success flag and, when it is unset, pass the parser to a shared
 * helper that logs its errors and returns the marker value.
 */
#include "varrow/message/grammar.h"

#include <cstdio>

#include "varrow/grammar_parser/grammar_parser.h"
#include "varrow/grammar_parser/start_rules.h"
#include "varrow/core/logger.h"

namespace varrow {

std::string escapeControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Read as unsigned, so bytes from 0x80 up, as in UTF-8 text, fail the `< 0x20` test and are
  // copied unchanged.
  for (unsigned char c : text) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c < 0x20 || c == 0x7F) {
      // An escape takes four characters and a terminator: byte 0x01 becomes \x01.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {
Value failed(const GrammarParser& parser, std::string_view input, std::string_view rule) {
  std::string report = "input => " + escapeControlCharacters(input) + ", rule => " + std::string(rule);
  for (const GrammarParserError& error : parser.errors())
    report += "\nFormat exception: " + escapeControlCharacters(error.message) + " (at " +
              std::to_string(error.position) + ")";
  logger().d(QString::fromStdString(report));
  return Value(-1);
}
}  // namespace

Value Grammar::parse(std::string_view input, std::string_view rule) {
  GrammarParser parser;
  Value value = parser.parse(input, rule);
  if (parser.success) return value;
  return failed(parser, input, rule);
}

Value Grammar::parse(GrammarParser& parser, std::string_view input, const StartRule& rule) {
  Value value = parser.parseWithFreshRecord(input, rule);
  if (parser.success) return value;
  return failed(parser, input, rule.name);
}

}  // namespace varrow

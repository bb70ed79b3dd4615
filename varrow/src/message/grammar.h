#pragma once

// The one entry into the grammar for the stack: parse a text from a named start rule.

#include <string_view>

#include "varrow/grammar_parser/value.h"

namespace varrow {

class GrammarParser;
struct StartRule;

struct Grammar {
  // The start rule's value, or the integer -1 when the text does not parse from that rule. Malformed
  // text never throws; the failure report goes to the stack's logger at debug level, with control
  // characters escaped. An unknown start-rule name is a programming error and throws
  // std::invalid_argument.
  static Value parse(std::string_view input, std::string_view rule);
  // The same with a parser the caller keeps for several texts (the header values of one message); each
  // parse still starts from a fresh record.
  static Value parse(GrammarParser& parser, std::string_view input, const StartRule& rule);
};

// `text` with control characters and DEL written as escapes (\r, \n, \t, \xHH), safe for one log line.
std::string escapeControlCharacters(std::string_view text);

}  // namespace varrow

#pragma once

// Runs one text through the grammar or the message parser with the fast paths on and again with them off,
// and says how the two outcomes differ: value, parse record, cursor, failure report, the message's
// fields and headers. Compiled into the grammar tests and into the libFuzzer target.

#include <string>
#include <string_view>

namespace varrow {
class Value;
}

namespace varrow::test {

// Differences between the two paths for `text` from start rule `rule`; empty when they agree.
std::string ruleDivergence(std::string_view text, std::string_view rule);

// The same for a whole message, its headers parsed on demand included, and how it names each header line.
std::string messageDivergence(std::string_view text);

// Every field of a parsed value (a name-addr's display name, URI parts and parameters, a record's fields),
// as the comparisons above show it.
std::string valueText(const Value& value);

// The fuzz input's form: the first byte picks the start rule (past the last one, the whole-message path),
// the rest is the text.
std::string fuzzInputDivergence(std::string_view input);

}  // namespace varrow::test

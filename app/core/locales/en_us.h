#pragma once

// The English (United States) text table, compiled into the program.

#include <vector>

namespace tolvane::en_us {

struct TableEntry {
  const char* key;
  const char* text;
};

// Identifier keys with their English texts, in table order.
const std::vector<TableEntry>& identifierEntries();
// Sentence keys: each is its own English text.
const std::vector<const char*>& sentenceKeys();

}  // namespace tolvane::en_us

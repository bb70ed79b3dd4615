#pragma once

// Byte classes, built at compile time from the ranges the rules name. Each is a flat table with one entry
// per byte value: a membership test is a single load, which the byte runs of the direct scans repeat for
// every byte of a message. The end of the input (-1) belongs to no class.

#include <initializer_list>
#include <string_view>
#include <utility>

namespace varrow {

class CharSet {
 public:
  constexpr CharSet() = default;
  constexpr CharSet(std::initializer_list<std::pair<int, int>> ranges) {
    for (auto [lo, hi] : ranges)
      for (int c = lo; c <= hi; ++c) in_[c] = true;
  }
  constexpr bool has(int ch) const { return static_cast<unsigned>(ch) < 256 && in_[ch]; }
  // The end of the run of member bytes of `text` from `pos`: the tight loop of the direct scans. Four bytes
  // share one test of the end of the text.
  constexpr int span(std::string_view text, int pos) const {
    const int n = static_cast<int>(text.size());
    for (; pos + 4 <= n; pos += 4) {
      if (!in_[static_cast<unsigned char>(text[pos])]) return pos;
      if (!in_[static_cast<unsigned char>(text[pos + 1])]) return pos + 1;
      if (!in_[static_cast<unsigned char>(text[pos + 2])]) return pos + 2;
      if (!in_[static_cast<unsigned char>(text[pos + 3])]) return pos + 3;
    }
    while (pos < n && in_[static_cast<unsigned char>(text[pos])]) ++pos;
    return pos;
  }
  constexpr CharSet operator|(const CharSet& o) const {
    CharSet r;
    for (int c = 0; c < 256; ++c) r.in_[c] = in_[c] || o.in_[c];
    return r;
  }
  constexpr CharSet without(int c) const {
    CharSet r = *this;
    r.in_[c] = false;
    return r;
  }

 private:
  bool in_[256] = {};
};

constexpr CharSet single(int c) { return CharSet{{c, c}}; }

namespace cs {
inline constexpr CharSet digit{{'0', '9'}};
inline constexpr CharSet alpha{{'A', 'Z'}, {'a', 'z'}};
inline constexpr CharSet alphanum{{'0', '9'}, {'A', 'Z'}, {'a', 'z'}};
inline constexpr CharSet hexdig{{'0', '9'}, {'A', 'F'}, {'a', 'f'}};
inline constexpr CharSet lhex{{'0', '9'}, {'a', 'f'}};
// alphanum and - . ! % * _ + ` ' ~
inline constexpr CharSet token{{'0', '9'}, {'A', 'Z'}, {'a', 'z'}, {'-', '.'}, {'!', '!'}, {'%', '%'},
                               {'*', '+'}, {'_', '`'}, {'\'', '\''}, {'~', '~'}};
inline constexpr CharSet tokenNoDot = token.without('.');
inline constexpr CharSet mark{{'-', '.'}, {'_', '_'}, {'!', '!'}, {'~', '~'}, {'*', '*'}, {'\'', ')'}};
inline constexpr CharSet unreserved = alphanum | mark;
inline constexpr CharSet reserved{{';', ';'}, {'/', '/'}, {'?', '?'}, {':', ':'}, {'@', '@'},
                                  {'&', '&'}, {'=', '='}, {'+', '+'}, {'$', '$'}, {',', ','}};
inline constexpr CharSet separators{{'(', ')'}, {'<', '<'}, {'>', '>'}, {'@', '@'}, {',', ','}, {';', ';'},
                                    {':', ':'}, {'\\', '\\'}, {'"', '"'}, {'/', '/'}, {'[', ']'}, {'?', '?'},
                                    {'=', '='}, {'{', '{'}, {'}', '}'}, {' ', ' '}, {'\t', '\t'}};
// word: token bytes and ( ) < > : \ " / [ ] ? { }
inline constexpr CharSet word = token | CharSet{{'(', ')'}, {'<', '<'}, {'>', '>'}, {':', ':'}, {'\\', '\\'},
                                                {'"', '"'}, {'/', '/'}, {'[', '['}, {']', ']'}, {'?', '?'},
                                                {'{', '{'}, {'}', '}'}};
inline constexpr CharSet wsp{{' ', ' '}, {'\t', '\t'}};
inline constexpr CharSet lwsStart{{' ', ' '}, {'\t', '\t'}, {'\r', '\r'}};
// Quoted-string content the direct reads take whole: printable ASCII and blanks; no escapes, no line ends.
inline constexpr CharSet plainQuoted{{'\t', '\t'}, {0x20, 0x21}, {0x23, 0x5B}, {0x5D, 0x7E}};
inline constexpr CharSet utf8Cont{{0x80, 0xBF}};
inline constexpr CharSet utf8Lead{{0xC0, 0xFD}};
}  // namespace cs

}  // namespace varrow

#pragma once

// Byte classes as 256-bit maps, built at compile time from the ranges the rules name. The end of the input
// (-1) belongs to no class.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace varrow {

class CharSet {
 public:
  constexpr CharSet() = default;
  constexpr CharSet(std::initializer_list<std::pair<int, int>> ranges) {
    for (auto [lo, hi] : ranges)
      for (int c = lo; c <= hi; ++c) bits_[c >> 6] |= std::uint64_t{1} << (c & 63);
  }
  constexpr bool has(int ch) const { return ch >= 0 && ((bits_[ch >> 6] >> (ch & 63)) & 1) != 0; }
  // The end of the run of member bytes of `text` from `pos`: the tight loop of the direct scans.
  constexpr int span(std::string_view text, int pos) const {
    const int n = static_cast<int>(text.size());
    while (pos < n) {
      const unsigned char c = static_cast<unsigned char>(text[pos]);
      if (((bits_[c >> 6] >> (c & 63)) & 1) == 0) break;
      ++pos;
    }
    return pos;
  }
  constexpr CharSet operator|(const CharSet& o) const {
    CharSet r;
    for (int i = 0; i < 4; ++i) r.bits_[i] = bits_[i] | o.bits_[i];
    return r;
  }
  constexpr CharSet without(int c) const {
    CharSet r = *this;
    r.bits_[c >> 6] &= ~(std::uint64_t{1} << (c & 63));
    return r;
  }

 private:
  std::uint64_t bits_[4] = {0, 0, 0, 0};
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

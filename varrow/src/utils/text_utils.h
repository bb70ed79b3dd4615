#pragma once

// Text helpers of the stack that need nothing but the standard library (the grammar uses them too).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varrow {

// The canonical spelling of a header name: lower-cased, "_" as "-", each "-" segment capitalised
// ("Call-ID", "CSeq" and "WWW-Authenticate" as the irregular forms). An empty segment stays empty; no
// name makes it fail.
std::string headerize(std::string_view name);
// The same as a view: `name` itself when it is canonical already (as most names are written), otherwise
// the canonical form written into `buffer`.
std::string_view headerizedView(std::string_view name, std::string& buffer);

// The text with its percent escapes decoded as UTF-8; unchanged when an escape is malformed or the
// decoded bytes are not valid UTF-8.
std::string decodeURIComponent(std::string_view text);

// The user part as written inside a URI: decoded first (so an escaped user is not escaped twice), then
// every byte outside the unreserved set escaped, with "+", "?" and "/" kept as they are.
std::string escapeUser(std::string_view user);

// Whether `bytes` are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

// Octets of the text's UTF-8 form (the text is UTF-8 already).
inline std::size_t str_utf8_length(std::string_view text) { return text.size(); }

// Whether the text holds a CR or an LF (which would end a header line early).
inline bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// The text without the spaces, tabs, CRs and LFs at both ends.
inline std::string_view trimWhitespace(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Status-code tests on the decimal text: exactly "100"; three digits starting with 1; with 2.
bool test100(std::string_view statusCode);
bool test1XX(std::string_view statusCode);
bool test2XX(std::string_view statusCode);

// True for a text that reads as a decimal integer or a floating-point number; false for nothing.
bool isDecimal(std::optional<std::string_view> text);
inline bool isDecimal(double number) { return number == number; }

// A real in its shortest decimal form that always shows a fraction: 0.5 gives "0.5", zero gives "0.0".
std::string realText(double value);

std::string toLowerAscii(std::string_view text);
// `text` in ASCII lower case: `text` itself when it has no upper-case letter (the common case for
// parameter names), otherwise the lowered copy written into `buffer`.
std::string_view lowerAsciiView(std::string_view text, std::string& buffer);
std::string toUpperAscii(std::string_view text);
// Lowers the ASCII letters of `text` where it stands.
void lowerAsciiInPlace(std::string& text);
// Whether `text` holds an ASCII upper-case letter.
bool hasUpperAscii(std::string_view text);

// `text` equals the lower-case `literal` in any letter case, where `literal` holds letters, digits and "-" and
// `text` is a token (for a literal of letters only, any text). Setting bit 5 lower-cases a letter and maps
// no other such byte onto a letter, a digit or "-"; those bytes have it set already, so a long literal is
// compared eight bytes at a time with the bit set in every byte.
bool sameLongLetters(const char* text, std::string_view literal);
inline bool sameLetters(std::string_view text, std::string_view literal) {
  const std::size_t n = literal.size();
  if (text.size() != n) return false;
  if (n >= 8) return sameLongLetters(text.data(), literal);
  for (std::size_t i = 0; i < n; ++i)
    if ((text[i] | 0x20) != literal[i]) return false;
  return true;
}
inline bool startsWithLetters(std::string_view text, std::string_view literal) {
  return text.size() >= literal.size() && sameLetters(std::string_view(text.data(), literal.size()), literal);
}

}  // namespace varrow

#include "varrow/utils/text_utils.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace varrow {

std::string_view lowerAsciiView(std::string_view text, std::string& buffer) {
  for (char c : text)
    if (c >= 'A' && c <= 'Z') return buffer = toLowerAscii(text);
  return text;
}

bool sameLongLetters(const char* text, std::string_view literal) {
  constexpr std::uint64_t kBit5 = 0x2020202020202020ull;
  auto sameWord = [&](std::size_t at) {
    std::uint64_t a, b;
    std::memcpy(&a, text + at, 8);
    std::memcpy(&b, literal.data() + at, 8);
    return (a | kBit5) == b;
  };
  const std::size_t n = literal.size();
  for (std::size_t i = 0; i + 8 < n; i += 8)
    if (!sameWord(i)) return false;
  return sameWord(n - 8);  // the last word may overlap the one before
}

std::string toLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

namespace {
// Eight bytes at a time: a byte below 0x80 whose low seven bits lie in 'A'..'Z' has its high bit set in the
// result. The sums stay within their byte, so no byte affects another.
constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
std::uint64_t upperBytes(std::uint64_t word) {
  const std::uint64_t low = word & ~kHigh;
  return (low + kOnes * (0x80 - 'A')) & ~(low + kOnes * (0x7F - 'Z')) & ~word & kHigh;
}
}  // namespace

bool hasUpperAscii(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i)
      if (p[i] >= 'A' && p[i] <= 'Z') return true;
    return false;
  }
  std::uint64_t word;
  for (std::size_t i = 0; i + 8 < n; i += 8) {
    std::memcpy(&word, p + i, 8);
    if (upperBytes(word)) return true;
  }
  std::memcpy(&word, p + n - 8, 8);  // the last word may overlap the one before: it is only read
  return upperBytes(word) != 0;
}

void lowerAsciiInPlace(std::string& text) {
  // Most texts lowered are in lower case already: they are only read.
  if (!hasUpperAscii(text)) return;
  auto lowerWord = [](char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    const std::uint64_t upper = upperBytes(word);
    if (!upper) return;
    word |= upper >> 2;
    std::memcpy(at, &word, 8);
  };
  char* p = text.data();
  const std::size_t n = text.size();
  // Whole words, then the bytes after the last one. (Reading the last eight bytes as a word instead would
  // read bytes just written as part of the word before, which the processor cannot forward to a load that
  // straddles them: that costs more than the loop.)
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) lowerWord(p + i);
  for (; i < n; ++i)
    if (p[i] >= 'A' && p[i] <= 'Z') p[i] = static_cast<char>(p[i] - 'A' + 'a');
}

std::string toUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string headerize(std::string_view name) {
  std::string out(name);
  bool segmentStart = true;
  for (char& c : out) {
    if (c == '_' || c == '-') {
      c = '-';
      segmentStart = true;
      continue;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (segmentStart && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    segmentStart = false;
  }
  if (out == "Call-Id") return "Call-ID";
  if (out == "Cseq") return "CSeq";
  if (out == "Www-Authenticate") return "WWW-Authenticate";
  return out;
}

std::string_view headerizedView(std::string_view name, std::string& buffer) {
  // Canonical: no "_", no lower-case letter right after a "-" or at the start, no upper-case letter
  // elsewhere. The byte before each byte says which case it may have.
  char before = '-';
  for (char c : name) {
    const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
    if (c == '_' || (before == '-' ? lower : upper)) return buffer = headerize(name);
    before = c;
  }
  if (name == "Call-Id" || name == "Cseq" || name == "Www-Authenticate") return buffer = headerize(name);
  return name;
}

bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int n;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    for (int k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string decodeURIComponent(std::string_view text) {
  if (text.find('%') == std::string_view::npos) return std::string(text);  // nothing to decode
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::string(text);
    const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::string(text);
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return isValidUtf8(out) ? out : std::string(text);
}

std::string escapeUser(std::string_view user) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string decoded = decodeURIComponent(user);
  std::string out;
  for (unsigned char c : decoded) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' ||
                            c == '(' || c == ')';
    // "+", "?" and "/" stay readable in a user part. A ":" is escaped: written bare it would end the user
    // and begin a password, so the text would no longer read back as the same user.
    if (unreserved || c == '+' || c == '?' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

namespace {
bool threeDigits(std::string_view s) {
  return s.size() == 3 && s[0] >= '0' && s[0] <= '9' && s[1] >= '0' && s[1] <= '9' && s[2] >= '0' && s[2] <= '9';
}
}  // namespace

bool test100(std::string_view code) { return code == "100"; }
bool test1XX(std::string_view code) { return threeDigits(code) && code[0] == '1'; }
bool test2XX(std::string_view code) { return threeDigits(code) && code[0] == '2'; }

bool isDecimal(std::optional<std::string_view> text) {
  if (!text || text->empty()) return false;
  const std::string s(*text);
  char* end = nullptr;
  std::strtod(s.c_str(), &end);
  if (end == s.c_str() + s.size()) return true;
  std::int64_t v;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size();
}

std::string realText(double value) {
  // Contact q-values (thousandths) are by far the most common reals: their shortest form is their decimal
  // with trailing zeros dropped, which is what the general conversion below would find.
  if (value >= 0.0 && value <= 1.0 && !std::signbit(value)) {
    const long thousandths = std::lround(value * 1000.0);
    if (thousandths / 1000.0 == value) {
      if (thousandths == 1000) return "1.0";
      std::string s = "0.";
      long rest = thousandths;
      for (long scale = 100; scale > 0 && (rest > 0 || s.size() == 2); scale /= 10) {
        s += static_cast<char>('0' + rest / scale);
        rest %= scale;
      }
      return s;
    }
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, ec == std::errc() ? end : buf);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

}  // namespace varrow

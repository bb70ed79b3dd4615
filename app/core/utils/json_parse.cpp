/*
 * Reads whole numbers leniently, with an empty result for whatever cannot be represented.
 * `parseJsonInt` picks a path by JSON type and passes texts to `parseIntText`, which strips
 * blanks, sign and "0x" prefix, reads an unsigned magnitude, and applies the sign last.
 */
#include "core/utils/json_parse.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tolvane {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<qint64> parseIntText(std::string_view text) {
  text = trimmed(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // The sign comes before the prefix, so "-0x10" gives -16. A bare "0x" stays decimal and fails at
  // the "x".
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  // from_chars takes no sign of its own here, so "--1" or "0x-1" cannot slip through.
  if (text.front() == '+' || text.front() == '-') return std::nullopt;
  quint64 magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // The whole text must be consumed: "12a" and "1.5" give none.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr auto maxPositive = static_cast<quint64>(std::numeric_limits<qint64>::max());
  if (!negative) {
    if (magnitude > maxPositive) return std::nullopt;
    return static_cast<qint64>(magnitude);
  }
  if (magnitude > maxPositive + 1) return std::nullopt;
  // 2^63 has no positive `qint64` to negate, so the minimum is returned directly.
  if (magnitude == maxPositive + 1) return std::numeric_limits<qint64>::min();
  return -static_cast<qint64>(magnitude);
}

std::optional<qint64> parseJsonInt(const Json& value) {
  // Must precede the integer test, which also accepts unsigned values; 2^63 would otherwise turn
  // negative.
  if (value.is_number_unsigned()) {
    const auto v = value.get<quint64>();
    if (v > static_cast<quint64>(std::numeric_limits<qint64>::max())) return std::nullopt;
    return static_cast<qint64>(v);
  }
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_number_float()) {
    // Truncating first turns -2.7 into -2.
    const double v = std::trunc(value.get<double>());
    // 2^63 is exactly representable; anything at or beyond it (or not finite) does not fit.
    if (!std::isfinite(v) || v >= 9223372036854775808.0 || v < -9223372036854775808.0) return std::nullopt;
    return static_cast<qint64>(v);
  }
  if (value.is_string()) return parseIntText(value.get_ref<const std::string&>());
  return std::nullopt;
}

}  // namespace tolvane

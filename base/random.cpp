/*
 * Builds tokens and UUIDs from the Random source in force, with one draw for each character or
 * byte.
 */
#include "base/random.h"

#include "base/installed.h"

#include <algorithm>
#include <array>

namespace base {

Random& Random::current() { return Installed<Random, SystemRandom>::current(); }

Random* Random::setCurrent(Random* source) { return Installed<Random, SystemRandom>::set(source); }

QString randomToken(int length) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  Random& random = Random::current();
  QString out;
  out.reserve(std::max(0, length));
  // The 1 taken off is the string's closing zero, so indexes run from 0 to 35. A length of 0 or
  // less gives an empty string.
  for (int i = 0; i < length; ++i) out += QLatin1Char(kAlphabet[random.bounded(sizeof(kAlphabet) - 1)]);
  return out;
}

QUuid randomUuid() {
  Random& random = Random::current();
  std::array<quint8, 16> bytes{};
  for (auto& b : bytes) b = static_cast<quint8>(random.bounded(256));
  // Version 4, variant 10xx.
  bytes[6] = (bytes[6] & 0x0F) | 0x40;
  // Keeps the low six bits and sets the top two to 10: 0xFF becomes 0xBF, 0x00 becomes 0x80.
  bytes[8] = (bytes[8] & 0x3F) | 0x80;
  return QUuid::fromRfc4122(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QString randomUuidText() { return randomUuid().toString(QUuid::WithoutBraces); }

}  // namespace base

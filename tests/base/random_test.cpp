// The program's source of chance: a seeded source repeats itself, an installed one is what every draw
// reads and is put back afterwards, and tokens and UUIDs keep their shapes.
#include "base/random.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <vector>

namespace base {
namespace {

std::vector<double> draws(Random& source) {
  std::vector<double> out;
  for (int i = 0; i < 8; ++i) out.push_back(source.bounded(1000) + source.real());
  return out;
}

TEST(Random, TheSameSeedGivesTheSameDrawsAndAnotherSeedOthers) {
  SeededRandom a(7), b(7), c(8);
  const std::vector<double> first = draws(a);
  EXPECT_EQ(first, draws(b));
  EXPECT_NE(first, draws(c));
  for (double d : first) {
    EXPECT_GE(d, 0.0);
    EXPECT_LT(d, 1000.0);
  }
}

TEST(Random, AnInstalledSourceServesEveryDrawAndIsPutBack) {
  Random* before = &Random::current();
  QString underSeed, again;
  QUuid idUnderSeed;
  {
    ScopedSeededRandom seeded(42);
    EXPECT_NE(&Random::current(), before);
    underSeed = randomToken(16);
    idUnderSeed = randomUuid();
  }
  EXPECT_EQ(&Random::current(), before);
  {
    ScopedSeededRandom seeded(42);
    again = randomToken(16);
    EXPECT_EQ(randomUuid(), idUnderSeed);
  }
  EXPECT_EQ(underSeed, again);
}

TEST(Random, TokensHaveTheirLengthAndAlphabet) {
  const QRegularExpression alphabet(QStringLiteral("^[a-z0-9]*$"));
  const struct {
    int length;
    int expected;
  } cases[] = {{0, 0}, {1, 1}, {22, 22}, {-3, 0}};
  for (const auto& c : cases) {
    const QString token = randomToken(c.length);
    EXPECT_EQ(token.size(), c.expected) << c.length;
    EXPECT_TRUE(alphabet.match(token).hasMatch()) << token.toStdString();
  }
}

TEST(Random, UuidsAreVersionFourInTheirTextForm) {
  // Many draws, so a version or variant bit left to chance shows.
  const QRegularExpression shape(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  for (int i = 0; i < 64; ++i) {
    const QUuid id = randomUuid();
    EXPECT_EQ(id.version(), QUuid::Random);
    EXPECT_EQ(id.variant(), QUuid::DCE);
    const QString text = randomUuidText();
    EXPECT_TRUE(shape.match(text).hasMatch()) << text.toStdString();
  }
  EXPECT_NE(randomUuidText(), randomUuidText());
}

}  // namespace
}  // namespace base

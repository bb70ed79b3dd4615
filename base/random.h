#pragma once

// The program's one source of chance. Everything drawn at random (tags, branches, call ids, nonces, ids,
// tokens, back-off jitter) comes from `Random::current()`, whose default reads the operating system's
// entropy: what goes on the wire or guards anything cannot be foretold from what came before. Tests install
// a seeded source, so a run that draws is repeatable.

#include <QRandomGenerator>
#include <QString>
#include <QUuid>

#include <cstdint>

namespace base {

class Random {
 public:
  virtual ~Random() = default;

  // A whole number in [0, bound); bound must be above 0.
  virtual std::uint32_t bounded(std::uint32_t bound) = 0;
  // A real number in [0, 1).
  virtual double real() = 0;

  // The source in force; the system's unless a test installed another.
  static Random& current();
  // Installs `source` (not owned) and returns the one it replaces; nullptr goes back to the system's.
  static Random* setCurrent(Random* source);
};

// The operating system's entropy: crypto-grade.
class SystemRandom final : public Random {
 public:
  std::uint32_t bounded(std::uint32_t bound) override { return QRandomGenerator::system()->bounded(bound); }
  double real() override { return QRandomGenerator::system()->generateDouble(); }
};

// The same sequence for the same seed (tests).
class SeededRandom final : public Random {
 public:
  explicit SeededRandom(std::uint32_t seed) : generator_(seed) {}
  std::uint32_t bounded(std::uint32_t bound) override { return generator_.bounded(bound); }
  double real() override { return generator_.generateDouble(); }

 private:
  QRandomGenerator generator_;
};

// Installs a SeededRandom for its lifetime (tests), then puts back the source it replaced.
class ScopedSeededRandom {
 public:
  explicit ScopedSeededRandom(std::uint32_t seed) : source_(seed), replaced_(Random::setCurrent(&source_)) {}
  ~ScopedSeededRandom() { Random::setCurrent(replaced_); }
  ScopedSeededRandom(const ScopedSeededRandom&) = delete;
  ScopedSeededRandom& operator=(const ScopedSeededRandom&) = delete;

 private:
  SeededRandom source_;
  Random* replaced_;
};

// `length` characters of [a-z0-9].
QString randomToken(int length);
// A random (version 4) UUID.
QUuid randomUuid();
// A random UUID as text without braces ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx").
QString randomUuidText();

}  // namespace base

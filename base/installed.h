#pragma once

// The installed-instance global behind `Clock::current()` and `Random::current()`: one instance of an
// interface is in force, the process-wide default unless a test installed another (not owned).

#include <utility>

namespace base {

template <class Interface, class Default>
class Installed {
 public:
  static Interface& current() {
    Interface* installed = slot();
    if (installed) return *installed;
    static Default fallback;
    return fallback;
  }
  // Installs `instance` and returns the one it replaces; nullptr goes back to the default.
  static Interface* set(Interface* instance) { return std::exchange(slot(), instance); }

 private:
  static Interface*& slot() {
    static Interface* installed = nullptr;
    return installed;
  }
};

}  // namespace base

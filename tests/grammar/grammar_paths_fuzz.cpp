// The fast paths against the plain rule path on random and mutated inputs: the first byte picks the start
// rule (or, past the last rule, the whole-message path), the rest is the text; both paths must give the
// same value, record, cursor, report and message.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fast_path_check.h"
#include "varrow/core/logger.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    varrow::logger().setSink([](const varrow::LogEvent&) {});
    return true;
  }();
  (void)quiet;
  const std::string divergence =
      varrow::test::fuzzInputDivergence(std::string_view(reinterpret_cast<const char*>(data), size));
  if (divergence.empty()) return 0;
  std::fprintf(stderr, "The fast paths and the plain rules differ: %s\n", divergence.c_str());
  std::abort();
}

// Linked into every test program of the application (see tolvane_add_test): before the first test it
// does what the application's start-up does for the layers below it, so the SIP stack runs on the kernel
// clock that a test installs and the stack's and media layer's lines reach the application's logger.
#include <gtest/gtest.h>

#include "core/stack_clock.h"
#include "core/utils/app_logger.h"

namespace tolvane::test {
namespace {

class KernelRoutesEnvironment : public ::testing::Environment {
  void SetUp() override {
    installLogRoutes();
    installStackClock();
  }
};

// Registered while the program loads, so every test program that links the application gets it without a
// line of its own.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new KernelRoutesEnvironment);

}  // namespace
}  // namespace tolvane::test

// Linked into every test program of the application (see tolvane_add_test): before the first test it
// does what the application's start-up does for the layers below it, so the stack's and media layer's lines
// reach the application's logger.
#include <gtest/gtest.h>

#include "core/utils/app_logger.h"

namespace tolvane::test {
namespace {

class KernelRoutesEnvironment : public ::testing::Environment {
  void SetUp() override {
    installLogRoutes();
  }
};

// Registered while the program loads, so every test program that links the application gets it without a
// line of its own.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new KernelRoutesEnvironment);

}  // namespace
}  // namespace tolvane::test

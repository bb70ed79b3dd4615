// Linked into every test program of the application (see tolvane_add_test): before the first test it
// does what the application's start-up does for the layers below it, so the stack's and media layer's lines
// reach the application's logger, and it stands in for the program's composition: a seam that a case puts
// nothing for gets its quiet stand-in.
#include <gtest/gtest.h>

#include "core/utils/app_logger.h"
#include "seam_stand_ins.h"

namespace tolvane::test {
namespace {

class KernelRoutesEnvironment : public ::testing::Environment {
  void SetUp() override {
    installLogRoutes();
    installSeamStandIns();
  }
};

// Registered while the program loads, so every test program that links the application gets it without a
// line of its own.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new KernelRoutesEnvironment);

}  // namespace
}  // namespace tolvane::test

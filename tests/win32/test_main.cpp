/*
 * Runs a child role if asked, before GoogleTest starts; otherwise the tests.
 */
#include "child_process.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  int childExit = 0;
  if (tolvane::win32_test::runChildRoleIfAsked(childExit)) return childExit;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

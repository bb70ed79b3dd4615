#include "host/win32/single_instance_win32.h"

#include "child_process.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvane::host::win32 {
namespace {

// A second start of the program: the state it finds for the mutex.
const win32_test::ChildRoleRegistration secondStart(L"second-start", [](const std::wstring& name) {
  return static_cast<int>(SingleInstanceMutex(name).state());
});

std::wstring uniqueName() {
  return L"Local\\tolvane.test." + std::to_wstring(GetCurrentProcessId()) + L"." +
         std::to_wstring(GetTickCount64());
}

TEST(SingleInstanceMutex, ASecondProcessFindsTheFirstAndTheNameIsFreeAfterItEnds) {
  const std::wstring name = uniqueName();
  {
    SingleInstanceMutex first(name);
    ASSERT_EQ(first.state(), SingleInstanceMutex::State::First);
    EXPECT_EQ(win32_test::runChild(L"second-start", name),
              static_cast<int>(SingleInstanceMutex::State::AlreadyRunning));
    // The second start ended and closed its handle; the first still holds the mutex.
    EXPECT_EQ(win32_test::runChild(L"second-start", name),
              static_cast<int>(SingleInstanceMutex::State::AlreadyRunning));
  }
  EXPECT_EQ(win32_test::runChild(L"second-start", name), static_cast<int>(SingleInstanceMutex::State::First));
}

TEST(SingleInstanceMutex, AnotherObjectHoldingTheNameMakesTheStartFail) {
  // A Local name taken by an object of another kind cannot become the mutex.
  const std::wstring name = uniqueName();
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(SingleInstanceMutex(name).state(), SingleInstanceMutex::State::Failed);
  CloseHandle(event);
}

}  // namespace
}  // namespace tolvane::host::win32

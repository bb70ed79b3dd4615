#pragma once

// A Windows test program can start itself again as a child that runs one registered role, so cases that
// need a second process (a second instance of the program) need no helper program of their own.

#include <functional>
#include <string>

namespace tolvane::win32_test {

using ChildRole = std::function<int(const std::wstring& argument)>;

// Registers `role` under `name` at static initialisation; the test program's main runs it when started
// with "--child <name> <argument>" and ends with its result.
struct ChildRoleRegistration {
  ChildRoleRegistration(const std::wstring& name, ChildRole role);
};

// Runs this program as a child in role `name` and returns its exit code (-1 when it could not be started).
int runChild(const std::wstring& name, const std::wstring& argument);

// True when the program was started as a child; `exitCode` is then the role's result (127: unknown role).
bool runChildRoleIfAsked(int& exitCode);

}  // namespace tolvane::win32_test

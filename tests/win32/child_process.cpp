/*
 * Starts the running test executable again with a role's name and argument on its command line,
 * waits without limit for it to end and returns its exit code, which the child takes from the role
 * it finds in a shared map.
 */
#include "child_process.h"

#include <windows.h>
#include <shellapi.h>

#include <map>

namespace tolvane::win32_test {
namespace {

// A local static is built on first use, so registrations work in whatever order the source files'
// static objects are initialised.
std::map<std::wstring, ChildRole>& roles() {
  static std::map<std::wstring, ChildRole> registered;
  return registered;
}

}  // namespace

ChildRoleRegistration::ChildRoleRegistration(const std::wstring& name, ChildRole role) {
  // A name already taken keeps its first role, as emplace does not overwrite.
  roles().emplace(name, std::move(role));
}

int runChild(const std::wstring& name, const std::wstring& argument) {
  wchar_t self[MAX_PATH];
  if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return -1;
  // Names and arguments in these tests carry no quotes or backslashes before quotes.
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --child \"" + name + L"\" \"" + argument + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = static_cast<DWORD>(-1);
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

bool runChildRoleIfAsked(int& exitCode) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr) return false;
  bool asked = false;
  // Program path, switch, name and argument make four; an empty argument still counts, because
  // runChild puts it in quotes.
  if (count == 4 && std::wstring(args[1]) == L"--child") {
    const auto role = roles().find(args[2]);
    asked = true;
    exitCode = role == roles().end() ? 127 : role->second(args[3]);
  }
  LocalFree(args);
  return asked;
}

}  // namespace tolvane::win32_test

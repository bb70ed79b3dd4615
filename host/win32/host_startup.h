#pragma once

// The Windows program's start-up: one instance per logon, the process prepared, the main window opened
// with the engine inside and the message loop run until that window is gone.

#include "host/win32/engine_embedding.h"

#include <string>
#include <vector>

namespace tolvane::host::win32 {

// The window's title, also how a second start finds the first.
inline constexpr wchar_t kMainWindowTitle[] = L"Tolvane";

// UTF-8 of `text` (null: empty); text that is not valid UTF-16 (an unpaired surrogate) gives an empty
// string.
std::string wideToUtf8(const wchar_t* text);

// The arguments after the program name in `commandLine`, with the shell's quoting rules.
std::vector<std::string> commandLineArguments(const wchar_t* commandLine);

// Runs the program and returns its exit code: 0 after a normal end and when another instance already runs
// (brought forward), 1 when the single-instance mutex or the window cannot be made.
int runHost(EngineEmbedding& embedding);

}  // namespace tolvane::host::win32

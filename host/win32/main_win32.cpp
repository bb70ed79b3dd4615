// The Windows program: everything happens in runHost; the command line is read from GetCommandLineW and
// the window shows itself once the engine has drawn, so both parameters go unused.
#include "host/win32/host_startup.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const auto embedding = tolvane::host::win32::createEngineEmbedding();
  return tolvane::host::win32::runHost(*embedding);
}

#include "host/win32/host_startup.h"

#include "host/win32/engine_host_window.h"
#include "host/win32/process_setup_win32.h"
#include "host/win32/single_instance_win32.h"

#include <objbase.h>
#include <shellapi.h>

namespace tolvane::host::win32 {

std::string wideToUtf8(const wchar_t* text) {
  if (text == nullptr) return {};
  const int withTerminator = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
  if (withTerminator <= 1) return {};
  std::string utf8(static_cast<std::size_t>(withTerminator - 1), '\0');
  const int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(wcslen(text)),
                                          utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
  if (written != static_cast<int>(utf8.size())) return {};
  return utf8;
}

std::vector<std::string> commandLineArguments(const wchar_t* commandLine) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(commandLine, &count);
  if (arguments == nullptr) return {};
  std::vector<std::string> utf8;
  for (int index = 1; index < count; ++index) utf8.push_back(wideToUtf8(arguments[index]));
  LocalFree(arguments);
  return utf8;
}

EngineProject engineProject(const std::wstring& folder, std::vector<std::string> arguments) {
  EngineProject project;
  project.assetsPath = folder + L"\\" + kEngineAssetsFolder;
  project.icuDataPath = folder + L"\\icudtl.dat";
  project.applicationLibrary = folder + L"\\app.so";
  project.entryPointArguments = std::move(arguments);
  return project;
}

int runHost(EngineEmbedding& embedding) {
  SingleInstanceMutex instance;
  switch (instance.state()) {
    case SingleInstanceMutex::State::Failed:
      return 1;
    case SingleInstanceMutex::State::AlreadyRunning:
      // This start's command line is not handed on.
      bringWindowForward(kMainWindowTitle);
      return 0;
    case SingleInstanceMutex::State::First:
      break;
  }
  if (attachConsole()) embedding.resyncOutputStreams();
  prepareProcess();

  EngineHostWindow window(embedding,
                          engineProject(kEngineProjectFolder, commandLineArguments(GetCommandLineW())));
  const LogicalPlacement placement = mainWindowPlacement();
  if (!window.open(kMainWindowTitle, POINT{placement.x, placement.y}, SIZE{placement.width, placement.height})) {
    return 1;
  }
  window.setQuitWhenClosed(true);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  CoUninitialize();
  return 0;
}

}  // namespace tolvane::host::win32

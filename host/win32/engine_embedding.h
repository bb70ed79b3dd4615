#pragma once

// What the Windows host needs of the UI engine's embedding: a view controller (one engine and its view)
// made from the engine project, the plug-ins registered on every engine, and the engine's messenger, on
// which the host opens its two channels (host_channel.h). The embedding itself is a separate library; the
// host only calls these operations.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/win32/host_channel.h"

namespace tolvane::host::win32 {

// Where the engine finds the application, relative to the program's working folder.
struct EngineProject {
  std::wstring assetsPath;
  std::wstring icuDataPath;
  std::wstring applicationLibrary;
  std::string entryPoint;  // empty: the application's default entry point
  std::vector<std::string> entryPointArguments;
};

inline constexpr wchar_t kEngineProjectFolder[] = L"data";
inline constexpr wchar_t kEngineAssetsFolder[] = L"assets";

// The project under `folder`, started with `arguments`.
EngineProject engineProject(const std::wstring& folder, std::vector<std::string> arguments);

// One engine and its view.
class EngineView {
 public:
  virtual ~EngineView() = default;
  // False when the engine or its view could not be created.
  virtual bool running() const = 0;
  virtual HWND nativeWindow() const = 0;
  // The top-level window's messages reach the view first; a result means it handled the message.
  virtual std::optional<LRESULT> handleTopLevelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) = 0;
  // `callback` runs once, on the window's thread, when the engine has drawn its next frame.
  virtual void onNextFrame(std::function<void()> callback) = 0;
  virtual void forceRedraw() = 0;
  virtual void reloadSystemFonts() = 0;
  // Where channels with the standard method codec are opened on this engine.
  virtual EngineMessenger& messenger() = 0;
};

class EngineEmbedding {
 public:
  virtual ~EngineEmbedding() = default;
  // The process got a console of its own after start: the engine's output streams follow it.
  virtual void resyncOutputStreams() = 0;
  virtual std::unique_ptr<EngineView> createView(int width, int height, const EngineProject& project) = 0;
  // Every plug-in, in the fixed order the embedding defines.
  virtual void registerPlugins(EngineView& view) = 0;
  // The second-window plug-in calls `created` with the view of every window it opens.
  virtual void setWindowCreatedCallback(std::function<void(EngineView&)> created) = 0;
};

// The engine embedding linked into the program.
std::unique_ptr<EngineEmbedding> createEngineEmbedding();

}  // namespace tolvane::host::win32

#pragma once

// The main window with the UI engine inside: the engine and its view are created when the window is, the
// plug-ins and the host channels are registered on that engine, the view becomes the window's content and
// the window shows itself once the engine has drawn its first frame, so no empty window is ever seen.

#include "host/win32/engine_embedding.h"
#include "host/win32/win32_window.h"

#include <memory>

namespace tolvane::host::win32 {

class EngineHostWindow : public Win32Window {
 public:
  EngineHostWindow(EngineEmbedding& embedding, EngineProject project);
  ~EngineHostWindow() override;

 protected:
  LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
  bool onOpened() override;
  void onClosing() override;

 private:
  EngineEmbedding& embedding_;
  EngineProject project_;
  std::unique_ptr<EngineView> view_;
};

}  // namespace tolvane::host::win32

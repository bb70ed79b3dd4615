#include "host/win32/engine_host_window.h"

#include <utility>

#include "host/win32/audio_devices_channel_win32.h"
#include "host/win32/badge_channel_win32.h"

namespace tolvane::host::win32 {

EngineHostWindow::EngineHostWindow(EngineEmbedding& embedding, EngineProject project)
    : embedding_(embedding), project_(std::move(project)) {}

// The view goes before the window it lives in. A window destroyed with its object (not by WM_DESTROY) still
// takes its audio channel along, so no clip posts to a window that is gone.
EngineHostWindow::~EngineHostWindow() {
  if (view_ != nullptr) releaseAudioDevicesChannel();
  view_.reset();
}

bool EngineHostWindow::onOpened() {
  if (!Win32Window::onOpened()) return false;
  const RECT client = clientRect();
  view_.reset();
  view_ = embedding_.createView(client.right - client.left, client.bottom - client.top, project_);
  if (view_ == nullptr || !view_->running()) return false;
  embedding_.registerPlugins(*view_);
  // The host's channels go on the main window's engine only.
  registerBadgeChannel(view_->messenger(), windowHandle());
  registerAudioDevicesChannel(view_->messenger(), windowHandle());
  // Windows the second-window plug-in opens get every plug-in but no host channel.
  embedding_.setWindowCreatedCallback([&embedding = embedding_](EngineView& view) { embedding.registerPlugins(view); });
  setContent(view_->nativeWindow());
  view_->onNextFrame([this] { showNormal(); });
  view_->forceRedraw();
  return true;
}

void EngineHostWindow::onClosing() {
  releaseAudioDevicesChannel();
  if (view_ != nullptr) {
    // Cleared first: destroying the view can send messages back to this window.
    std::unique_ptr<EngineView> view = std::move(view_);
    view.reset();
  }
  Win32Window::onClosing();
}

LRESULT EngineHostWindow::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (view_ != nullptr) {
    if (const auto result = view_->handleTopLevelMessage(window, message, wparam, lparam)) return *result;
  }
  if (message == kPlaybackFinishedMessage) {
    MSG posted{};
    posted.hwnd = window;
    posted.message = message;
    posted.wParam = wparam;
    posted.lParam = lparam;
    notifyPlaybackFinished(posted);
    return 0;
  }
  if (message == WM_FONTCHANGE && view_ != nullptr) view_->reloadSystemFonts();
  return Win32Window::handleMessage(window, message, wparam, lparam);
}

}  // namespace tolvane::host::win32
